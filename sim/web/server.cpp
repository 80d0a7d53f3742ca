/*
 * Serves the panel page over HTTP and a WebSocket on the loopback address, with every socket
 * operation on one io thread that begin_serving starts after start or adopt has readied the
 * acceptor. Each accepted connection becomes an HttpSession that reads requests in a keep-alive
 * loop, routes them to endpoints or upgrades /ws into a Socket. A Socket pushes the newest state,
 * console bytes and picture from the PanelPublisher, one message at a time. Endpoints hand the
 * request to the board and answer once the firmware thread signals it took it, or after
 * kBoardWait. Other threads call notify, which folds any number of calls into one posted kick_all
 * that makes every open page send what changed.
 */
#include "web/server.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "web/content.h"
#include "web/panel_page.h"  // generated from page.html: kPanelPage, kPanelPageSize

namespace sim::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

// Console bytes a page is shown when it connects, per port.
constexpr uint64_t kConsoleBacklog = 64 * 1024;
// Console bytes in one message at most.
constexpr size_t kConsoleChunk = 64 * 1024;
// How long an endpoint waits for the board to take what it handed in (a
// look, a touch, a card): an idle board takes it at once; one whose
// firmware thread is blocked, held in reset or gone is answered from what
// was published last.
constexpr auto kBoardWait = std::chrono::seconds(2);

// Copies the request's HTTP version and keep-alive into the response, so send later knows whether
// to read another request or close. prepare_payload sets the length from the body, and no-store
// makes a browser fetch /state or /screen.bmp again each time instead of reusing an old answer.
Response reply(const Request& req, http::status status, const std::string& type, std::string body)
{
    Response res{status, req.version()};
    res.set(http::field::server, "velm5plus simulated board");
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

// The trailing newline keeps the text readable when a command-line client prints it.
Response problem(const Request& req, http::status status, const std::string& text)
{
    return reply(req, status, "text/plain; charset=utf-8", text + "\n");
}

}  // namespace

// State shared by the acceptor, every HttpSession and every Socket; apart from kick_pending and
// the publisher's own calls, it is touched only on the io thread.
struct Server::Impl {
    explicit Impl(PanelPublisher& p) : panel(p) {}

    PanelPublisher& panel;
    // A concurrency hint of one, matching the single thread that begin_serving runs it on.
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    int port = 0;
    // Set by notify on any thread and cleared by kick_all on the io thread, so at most one
    // kick_all is queued at a time.
    std::atomic<bool> kick_pending{false};
    class Socket;
    // Weak pointers, so a page whose socket closed is not kept alive here; kick_all drops the
    // entries that have expired.
    std::vector<std::weak_ptr<Socket>> sockets;  // io thread only

    void accept();
    void kick_all();
};

// ------------------------------------------------------------ WebSocket

// One page's WebSocket.  One message is in flight at a time; when it has
// gone into the socket, the next is made from what is newest, so a slow page
// skips pictures instead of being sent each one.  Large pictures (a changed
// screen that does not shrink into runs goes as RGBA rows, 1.5 MB for the
// whole panel) still wait in the socket's and the browser's buffers, so such
// a page may show a few of them late.
class Server::Impl::Socket : public std::enable_shared_from_this<Socket> {
public:
    // Takes over the TCP socket that the HttpSession released after reading the upgrade request.
    Socket(tcp::socket&& s, Impl& srv) : ws_(std::move(s)), srv_(srv) {}

    void run(Request req)
    {
        // Beast's suggested server time-outs, so a handshake or a page that goes silent ends its
        // pending operation with an error instead of hanging.
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // Answers the upgrade request already read by the HttpSession; the shared pointer bound
        // into the handler is what keeps this Socket alive.
        ws_.async_accept(req, beast::bind_front_handler(&Socket::on_accept, shared_from_this()));
    }

    // Sends what is new, unless a message is still on its way.
    void kick()
    {
        // Beast allows one async_write in flight per stream; on_write calls kick again when it
        // finishes, so nothing newer is lost by returning here.
        if (writing_ || !open_)
            return;
        // out_ must stay unchanged until on_write runs, because async_write sends straight from
        // its buffer.
        if (next_message()) {
            writing_ = true;
            ws_.async_write(asio::buffer(out_), beast::bind_front_handler(&Socket::on_write, shared_from_this()));
        }
    }

private:
    void on_accept(beast::error_code ec)
    {
        // On a failed handshake nothing holds a pointer any longer, so the Socket is freed when
        // this handler returns.
        if (ec)
            return;
        open_ = true;
        watch_ = srv_.panel.watch();
        for (int port : {1, 2}) {
            uint64_t end = srv_.panel.console_end(port);
            // Starts each port at most kConsoleBacklog bytes before its end, or at 0 when less was
            // written: an end of 100000 gives position 34464.
            console_pos_[port - 1] = end > kConsoleBacklog ? end - kConsoleBacklog : 0;
        }
        // Registering before the first kick lets kick_all reach this page from now on.
        srv_.sockets.push_back(weak_from_this());
        // The first message is always the state, because sent_any_ is still false.
        kick();
        read();
    }

    // The state first, then console bytes (small), then the picture.
    bool next_message()
    {
        // One snapshot per message, so the state and the picture chosen here come from the same
        // publication.
        PanelSnapshot snap = srv_.panel.snapshot();
        // A state message goes out on connect and on every change of generation, ahead of console
        // bytes and pictures.
        if (!sent_any_ || snap.generation != sent_generation_) {
            sent_any_ = true;
            sent_generation_ = snap.generation;
            out_ = state_json(snap);
            ws_.text(true);
            return true;
        }
        for (int port : {1, 2}) {
            uint64_t& pos = console_pos_[port - 1];
            uint64_t begin = 0;
            // pos moves on from begin, the offset the publisher reports for the first returned
            // byte, rather than from the old pos, so the next call continues right after what was
            // sent.
            std::string bytes = srv_.panel.console(port, pos, &begin);
            if (bytes.empty())
                continue;
            // Anything past the chunk stays unsent and comes in later messages, since pos advances
            // only by the bytes kept.
            if (bytes.size() > kConsoleChunk)
                bytes.resize(kConsoleChunk);
            pos = begin + bytes.size();
            out_ = console_message(port, bytes);
            ws_.binary(true);
            return true;
        }
        // Pictures are compared by pointer: each new shared picture counts as new, and
        // picture_message then finds the differing rectangle.
        if (snap.picture && snap.picture != sent_picture_) {
            out_ = picture_message(sent_picture_.get(), *snap.picture);
            // Advanced even when nothing differs, so the next difference is taken against the
            // pixels the page already shows.
            sent_picture_ = snap.picture;
            if (!out_.empty()) {
                ws_.binary(true);
                return true;
            }
        }
        return false;
    }

    void on_write(beast::error_code ec, size_t)
    {
        // Cleared before kick so that kick can start the next write.
        writing_ = false;
        if (ec) {
            // No further write is started; the Socket is freed once its pending read ends too.
            open_ = false;
            return;
        }
        kick();
    }

    void read()
    {
        ws_.async_read(in_, beast::bind_front_handler(&Socket::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, size_t)
    {
        // A closing or timed-out page ends the read chain here, so no new read holds the Socket.
        if (ec) {
            open_ = false;
            return;
        }
        PageInput in = parse_page_input(beast::buffers_to_string(in_.data()));
        // Emptied so the next message is parsed alone and not appended to this one.
        in_.consume(in_.size());
        switch (in.kind) {
        case PageInput::Touch:
            srv_.panel.post_touch(in.x, in.y, in.down);  // one off the panel is dropped
            break;
        case PageInput::Card:
            srv_.panel.post_card(in.present);
            break;
        case PageInput::Send:
            srv_.panel.post_console(in.port, in.bytes);
            break;
        case PageInput::Bad:
            break;  // a page of another version: nothing to do with it
        }
        // Re-armed after each message; this chain of reads keeps the Socket alive for as long as
        // the page is connected.
        read();
    }

    websocket::stream<beast::tcp_stream> ws_;
    Impl& srv_;
    beast::flat_buffer in_;
    std::string out_;
    bool open_ = false;
    std::unique_ptr<PanelPublisher::Watch> watch_;  // while the page is open
    bool writing_ = false;
    // Separate from sent_generation_, so a first snapshot whose generation is 0 is still sent.
    bool sent_any_ = false;
    uint64_t sent_generation_ = 0;
    std::shared_ptr<const PanelPicture> sent_picture_;
    // Indexed by port minus one; each is the console offset the page has been sent up to.
    uint64_t console_pos_[2] = {0, 0};
};

// ------------------------------------------------------------ HTTP

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // One per accepted TCP connection, looping read, route, send and read again while the client
    // keeps the connection.
    HttpSession(tcp::socket&& s, Server::Impl& srv) : stream_(std::move(s)), srv_(srv) {}

    void run() { read(); }

private:
    void read()
    {
        // Reset because http::async_read parses into the existing message; buffer_ is kept, as it
        // may already hold the start of the next request.
        req_ = {};
        // A client silent for 60 s makes the read fail and the session end.
        stream_.expires_after(std::chrono::seconds(60));
        http::async_read(stream_, buffer_, req_, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, size_t)
    {
        if (ec == http::error::end_of_stream) {
            // The client closed its side cleanly: close ours for sending and end the session.
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
        if (ec)
            return;
        std::string target(req_.target());
        // Splits at the first '?': "/touch?x=1&y=2" gives path "/touch" and query "x=1&y=2"; with
        // no '?', find returns npos, the path is the whole target and the query is empty.
        std::string path = target.substr(0, target.find('?'));
        std::string query = target.size() > path.size() ? target.substr(path.size() + 1) : "";
        if (path == "/ws" && websocket::is_upgrade(req_)) {
            // The WebSocket sets its own time-outs, so this stream's timer must not close the
            // socket after handing it over.
            stream_.expires_never();
            // After this no operation holds the session, so it is freed once this handler returns.
            std::make_shared<Server::Impl::Socket>(stream_.release_socket(), srv_)->run(std::move(req_));
            return;
        }
        route(path, query);
    }

    void route(const std::string& path, const std::string& query)
    {
        const bool get = req_.method() == http::verb::get, post = req_.method() == http::verb::post;
        if (path == "/" || path == "/index.html") {
            if (!get)
                return send(problem(req_, http::status::method_not_allowed, "use GET for the panel page"));
            return send(reply(req_, http::status::ok, "text/html; charset=utf-8",
                              std::string(reinterpret_cast<const char*>(kPanelPage), kPanelPageSize)));
        }
        // A script that asks right after a prompt sees what the panel shows
        // then: the board looks when asked.
        if (path == "/state") {
            if (!get)
                return send(problem(req_, http::status::method_not_allowed, "use GET for /state"));
            answer_when_taken(look(), state_reply);
            return;
        }
        if (path == "/screen.bmp") {
            if (!get)
                return send(problem(req_, http::status::method_not_allowed, "use GET for /screen.bmp"));
            answer_when_taken(look(), [](const Request& req, const PanelSnapshot& snap) {
                return reply(req, http::status::ok, "image/bmp", bmp_file(*snap.picture));
            });
            return;
        }
        if (path == "/touch") {
            if (!post)
                return send(problem(req_, http::status::method_not_allowed, "use POST /touch?x=&y=&down=0|1"));
            long x, y, down;
            // All three numbers must be present and whole, and down exactly 0 or 1; anything else
            // is refused before the board sees it.
            if (!query_number(query, "x", &x) || !query_number(query, "y", &y) || !query_number(query, "down", &down) ||
                (down != 0 && down != 1))
                return send(problem(req_, http::status::bad_request, "/touch wants x=, y= (a panel pixel) and down=0 or 1"));
            const auto touch = [this, x, y, down](std::function<void()> done) {
                return srv_.panel.post_touch(static_cast<int>(x), static_cast<int>(y), down == 1, std::move(done));
            };
            // post_touch returns false for a point it refuses; then the reply names the panel size
            // taken from the current snapshot.
            if (answer_when_taken(touch, state_reply))
                return;
            PanelSnapshot snap = srv_.panel.snapshot();
            return send(problem(req_, http::status::bad_request,
                                "/touch: " + std::to_string(x) + "," + std::to_string(y) + " is not on the " +
                                    std::to_string(snap.picture->width) + "x" + std::to_string(snap.picture->height) +
                                    " panel"));
        }
        if (path == "/card") {
            if (!post)
                return send(problem(req_, http::status::method_not_allowed, "use POST /card?present=0|1"));
            long present;
            if (!query_number(query, "present", &present) || (present != 0 && present != 1))
                return send(problem(req_, http::status::bad_request, "/card wants present=0 or 1"));
            answer_when_taken(
                [this, present](std::function<void()> done) {
                    // A card change is never refused, so the answer always comes from the board or
                    // the timer.
                    srv_.panel.post_card(present == 1, std::move(done));
                    return true;
                },
                state_reply);
            return;
        }
        send(problem(req_, http::status::not_found,
                     "no " + path + " here: the panel page is /, the endpoints /screen.bmp, /state, /touch, /card"));
    }

    // Hands something to the board: given the function that the firmware
    // thread calls once it is done, returns false when refused.
    using HandIn = std::function<bool(std::function<void()> done)>;
    using Answer = std::function<Response(const Request&, const PanelSnapshot&)>;

    static Response state_reply(const Request& req, const PanelSnapshot& snap)
    {
        return reply(req, http::status::ok, "application/json", state_json(snap));
    }

    HandIn look()
    {
        return [this](std::function<void()> done) {
            srv_.panel.post_look(std::move(done));
            return true;
        };
    }

    // Answers from the snapshot once the board has taken what hand_in gives
    // it, or after kBoardWait from what was published last, whichever comes
    // first; false (and no answer) when the board refused it.
    bool answer_when_taken(const HandIn& hand_in, Answer answer)
    {
        // Shared by the board's done callback and the timer, both of which run send_once on the io
        // thread, so a plain bool ensures exactly one response.
        struct Waiting {
            explicit Waiting(asio::io_context& ioc) : timer(ioc) {}
            asio::steady_timer timer;
            bool answered = false;  // server thread only
        };
        // The captured self keeps the session and req_ alive until the answer is sent.
        auto self = shared_from_this();
        auto waiting = std::make_shared<Waiting>(srv_.ioc);
        auto send_once = [self, waiting, answer = std::move(answer)] {
            if (waiting->answered)
                return;
            waiting->answered = true;
            waiting->timer.cancel();
            // The snapshot is taken when answering: after the board took the input, or whatever
            // was published last when the timer fired.
            self->send(answer(self->req_, self->srv_.panel.snapshot()));
        };
        asio::io_context& ioc = srv_.ioc;
        // done may be called on the firmware thread, so it only posts send_once onto the io
        // thread.
        if (!hand_in([&ioc, send_once] { asio::post(ioc, send_once); })) {
            // Marked answered so that a done call that still arrives sends nothing; the caller
            // sends its own reply instead.
            waiting->answered = true;
            return false;
        }
        waiting->timer.expires_after(kBoardWait);
        // If done already posted send_once, its cancel makes this handler see operation_aborted
        // and do nothing.
        waiting->timer.async_wait([send_once](beast::error_code ec) {
            if (!ec)
                send_once();
        });
        return true;
    }

    void send(Response&& res)
    {
        // Kept on the heap and captured, because async_write needs the response alive until it
        // completes.
        auto sp = std::make_shared<Response>(std::move(res));
        http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, size_t) {
            if (ec)
                return;
            // need_eof holds when the client did not ask to keep the connection, as reply copied
            // from the request; otherwise the next request is read.
            if (sp->need_eof()) {
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                return;
            }
            self->read();
        });
    }

    beast::tcp_stream stream_;
    Server::Impl& srv_;
    beast::flat_buffer buffer_;
    Request req_;
};

// ------------------------------------------------------------ server

void Server::Impl::accept()
{
    acceptor.async_accept(ioc, [this](beast::error_code ec, tcp::socket s) {
        if (!ec) {
            // Small replies and WebSocket frames go out without Nagle's delay; a failure to set it
            // is ignored.
            s.set_option(tcp::no_delay(true), ec);
            std::make_shared<HttpSession>(std::move(s), *this)->run();
        }
        // The loop goes on while the acceptor is open, even after a failed accept.
        if (acceptor.is_open())
            accept();
    });
}

void Server::Impl::kick_all()
{
    // Cleared before the sockets are kicked, so a notify arriving meanwhile posts another round
    // instead of being absorbed.
    kick_pending = false;
    std::vector<std::weak_ptr<Socket>> live;
    for (auto& w : sockets)
        if (auto s = w.lock()) {
            s->kick();
            live.push_back(w);
        }
    // Only sockets still alive are kept for the next round.
    sockets.swap(live);
}

Server::Server(PanelPublisher& panel) : impl_(std::make_unique<Impl>(panel)) {}

Server::~Server()
{
    // stop makes run return on the io thread; joining then ensures no handler touches Impl as it
    // is destroyed.
    impl_->ioc.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

static void begin_serving(Server::Impl& s)
{
    // Read from the bound endpoint, so a request for port 0 reports the port the system chose.
    s.port = s.acceptor.local_endpoint().port();
    s.accept();
    // The io thread starts last, after the first accept is queued.
    s.thread = std::thread([&s] { s.ioc.run(); });
}

bool Server::start(int port, std::string* error)
{
    Impl& s = *impl_;
    beast::error_code ec;
    // Bound to loopback only; port 0 lets the system choose.
    tcp::endpoint at(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    s.acceptor.open(at.protocol(), ec);
    // Each step runs only while the previous ones succeeded, so ec holds the first failure.
    if (!ec)
        s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        s.acceptor.bind(at, ec);
    if (!ec)
        s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "cannot serve the panel page on 127.0.0.1:" +
                 (port ? std::to_string(port) : std::string("a port of the system's choice")) + ": " + ec.message();
        s.acceptor.close(ec);
        return false;
    }
    begin_serving(s);
    return true;
}

bool Server::adopt(int listening_fd, std::string* error)
{
    Impl& s = *impl_;
    beast::error_code ec;
    // The descriptor must already be bound and listening on IPv4; no bind or listen is done here,
    // and it may come from listening_fd.
    s.acceptor.assign(tcp::v4(), listening_fd, ec);
    if (ec) {
        *error = "cannot take over the panel page's socket: " + ec.message();
        return false;
    }
    begin_serving(s);
    return true;
}

int Server::listening_fd() const
{
    return impl_->acceptor.native_handle();
}

int Server::port() const
{
    return impl_->port;
}

void Server::notify()
{
    Impl& s = *impl_;
    // Only the first call since the last kick_all posts it; later ones add nothing, since kick_all
    // sends what is newest anyway.
    if (!s.kick_pending.exchange(true))
        asio::post(s.ioc, [&s] { s.kick_all(); });
}

}  // namespace sim::web
