// Prints how many instructions the JPEG decoder takes to draw 800x480
// pictures held in memory, baseline and progressive, of several pictures and
// samplings, against libjpeg-turbo's djpeg on the same files (-dct int
// -nosmooth, its plain C path: JSIMD_FORCENONE=1); and what the card reads
// of a progressive picture drawn in bands cost on the board.
//
// Instructions are counted by callgrind (valgrind), which does not depend on
// how busy the machine is.  The decoder's count is that of the draw call
// alone, the rows going into the frame buffer included; djpeg's is that of
// its run less that of a run on an 8x8 file (its start-up and exit), its
// rows going to /dev/null included.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/GUI_JPEG.h"
#include "support/files.h"
#include "support/host.h"
#include "support/shell.h"

namespace {

struct Picture {
    const char* name;
    const char* make;  // ImageMagick's arguments for the 800x480 picture
};

const Picture kPictures[] = {
    {"plasma", "-size 800x480 -seed 5 plasma:fractal -blur 0x1"},
    {"logo", "logo: -resize 800x480!"},
    {"grainy", "-size 800x480 -seed 7 plasma:fractal -blur 0x1 -attenuate 0.5 +noise Gaussian"},
};

struct Kind {
    const char* name;
    const char* cjpeg;  // cjpeg's arguments
    double goal;        // at most this many times djpeg's instructions
};

// Progressive files are drawn in bands, as the pool cannot hold their
// coefficients: each band takes its part of every scan.
const Kind kKinds[] = {
    {"baseline 4:2:0 q75", "-quality 75 -sample 2x2", 1.0},
    {"baseline 4:2:0 q95", "-quality 95 -sample 2x2", 1.0},
    {"baseline 4:2:2 q85", "-quality 85 -sample 2x1", 1.0},
    {"baseline 4:4:4 q85", "-quality 85 -sample 1x1", 1.0},
    {"progressive 4:2:0 q85", "-quality 85 -sample 2x2 -progressive", 1.1},
    {"progressive 4:4:4 q85", "-quality 85 -sample 1x1 -progressive", 1.1},
};

// The file drawn from the card in bands: the first picture's progressive
// 4:2:0 q85, beside its baseline twin.
const size_t kCardProgressive = 4;

// The child run under callgrind, which counts the instructions of each
// GUI_JPEG_Draw call on their own: boots the board and draws each file from
// memory.
const char* const kCounted = "GUI_JPEG_Draw(void const*, unsigned int, int, int)";

int draw_files(int n, char** paths)
{
    fwtest::boot_to_prompt();
    int failed = 0;
    for (int i = 0; i < n; ++i) {
        const std::vector<uint8_t> bytes = fwtest::file_bytes(paths[i]);
        int r = 1;
        fwtest::on_firmware([&] { r = GUI_JPEG_Draw(bytes.data(), (uint32_t)bytes.size(), 0, 0); });
        if (r) {
            std::fprintf(stderr, "the decoder failed on %s\n", paths[i]);
            failed = 1;
        }
    }
    fwtest::remove_temp_dir();
    _exit(failed);
}

// The instructions of a callgrind output file; -1 when it has no count.
long long callgrind_count(const std::string& path)
{
    const std::string text = fwtest::read_file(path);
    const size_t at = text.find("\ntotals:");
    return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + 8, nullptr, 10);
}

// Instructions of a djpeg run on the file, its start-up and exit included.
long long djpeg_count(const std::string& dir, const std::string& file)
{
    const std::string out = dir + "/djpeg.callgrind";
    std::remove(out.c_str());
    const fwtest::Outcome r = fwtest::run("JSIMD_FORCENONE=1 valgrind --tool=callgrind --callgrind-out-file=" + out +
                                          " djpeg -dct int -nosmooth -outfile /dev/null " + file);
    return r.status == 0 ? callgrind_count(out) : -1;
}

struct Counting {
    const std::vector<uint8_t>* file;
    int passes;  // requests at offset 0: reads of the file from its start
};

int counting_get(void* p, const uint8_t** ppData, unsigned n, uint32_t off)
{
    Counting* c = static_cast<Counting*>(p);
    if (off == 0)
        c->passes++;
    if (off >= c->file->size())
        return 0;
    const uint32_t k = static_cast<uint32_t>(c->file->size()) - off;
    *ppData = c->file->data() + off;
    return static_cast<int>(k < n ? k : n);
}

// The board's time for "xif" of a file on the card, less that of the 8x8
// file T.JPG: the card's part, as the host build's time passes only at the
// devices (the card's commands and data words), not while it computes.
double card_ms(const std::string& name)
{
    auto xif = [](const std::string& file) {
        const sim::Time t0 = sim::Machine::instance().now();
        const std::string reply = fwtest::command("xif " + file + " 0 0", 600 * sim::kSecond);
        return reply == ">\r" ? (double)(sim::Machine::instance().now() - t0) : -1e30;
    };
    return (xif(name) - xif("T.JPG")) / sim::kMillisecond;
}

std::string self_path()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

int fail(const std::string& what)
{
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
    fwtest::remove_temp_dir();
    _exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && !std::strcmp(argv[1], "--draw"))
        return draw_files(argc - 2, argv + 2);
    if (fwtest::run("valgrind --version").status != 0)
        return fail("bench_jpeg counts instructions with valgrind, which is not installed");
    const std::string dir = fwtest::temp_dir();
    struct File {
        std::string path, label;
        double goal;
        size_t bytes;
    };
    std::vector<File> files;
    for (const Picture& pic : kPictures) {
        const std::string src = dir + "/" + pic.name + ".ppm";
        fwtest::must(std::string("convert ") + pic.make + " -depth 8 " + src);
        for (const Kind& k : kKinds) {
            const std::string path = dir + "/" + std::to_string(files.size()) + ".jpg";
            fwtest::must(std::string("cjpeg ") + k.cjpeg + " " + src + " > " + path);
            files.push_back({path, std::string(pic.name) + ", " + k.name, k.goal, fwtest::file_bytes(path).size()});
        }
    }
    const std::string tiny = dir + "/tiny.jpg";
    fwtest::must("convert -size 8x8 xc:gray ppm:- | cjpeg > " + tiny);

    // The decoder: this program run once under callgrind, a dump per draw.
    const std::string fwOut = dir + "/draw.callgrind";
    std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --toggle-collect='" + std::string(kCounted) +
                      "' --dump-after='" + kCounted + "' --callgrind-out-file=" + fwOut + " " + self_path() +
                      " --draw";
    for (const File& f : files)
        cmd += " " + f.path;
    const fwtest::Outcome drawn = fwtest::run(cmd);
    if (drawn.status != 0)
        return fail("the decoder's run failed:\n" + drawn.out);
    const long long djpegStart = djpeg_count(dir, tiny);
    if (djpegStart < 0)
        return fail("djpeg failed on an 8x8 file");

    std::printf("Instructions to draw 800x480 pictures from memory (callgrind): the decoder against djpeg -dct int "
                "-nosmooth, JSIMD_FORCENONE=1, less its start-up and exit (%.2f M on an 8x8 file)\n",
                djpegStart / 1e6);
    std::printf("%-36s %8s %12s %12s %7s %6s\n", "picture", "bytes", "decoder M", "djpeg M", "ratio", "goal");
    int met = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        const long long fw = callgrind_count(fwOut + "." + std::to_string(i + 1));
        const long long dj = djpeg_count(dir, f.path);
        if (fw <= 0 || dj <= djpegStart)
            return fail("no count for " + f.label);
        const double ratio = (double)fw / (double)(dj - djpegStart);
        met += ratio <= f.goal;
        std::printf("%-36s %8zu %12.2f %12.2f %7.3f %6.2f\n", f.label.c_str(), f.bytes, fw / 1e6,
                    (dj - djpegStart) / 1e6, ratio, f.goal);
    }
    std::printf("%d of %zu within their goals (baseline at most 1.0 times djpeg, progressive at most 1.1)\n", met,
                files.size());

    // A progressive picture across the panel is drawn in bands, each reading
    // its part of every scan from the card again.
    const File& prog = files[kCardProgressive];
    const std::string base = dir + "/base.jpg";
    fwtest::must("cjpeg -quality 85 -sample 2x2 " + dir + "/" + kPictures[0].name + ".ppm > " + base);
    const std::string card = dir + "/card.img";
    fwtest::make_card(card);
    fwtest::put_on_card(card, base, "B.JPG");
    fwtest::put_on_card(card, prog.path, "P.JPG");
    fwtest::put_on_card(card, tiny, "T.JPG");
    fwtest::BootOptions o;
    o.sd = card;
    fwtest::boot_to_prompt(o);
    const std::vector<uint8_t> progBytes = fwtest::file_bytes(prog.path);
    Counting c{&progBytes, 0};
    int r = 1;
    fwtest::on_firmware([&] { r = GUI_JPEG_DrawEx(counting_get, &c, 0, 0); });
    const double msBase = card_ms("B.JPG"), msProg = card_ms("P.JPG");
    if (r || msBase < 0 || msProg < 0)
        return fail("a picture on the card was not drawn");
    const size_t baseBytes = fwtest::file_bytes(base).size();
    std::printf("From the card (FAT16, 1 KiB clusters), the card's part of \"xif\" in the board's time:\n");
    std::printf("  %s (%zu bytes), drawn in bands, the file read from its start %d times: %.1f ms\n",
                prog.label.c_str(), prog.bytes, c.passes, msProg);
    std::printf("  its baseline twin (%zu bytes), read once: %.1f ms\n", baseBytes, msBase);
    std::printf("  each read from the start (about one a band) costs %.2f ms more\n", (msProg - msBase) / c.passes);
    std::fflush(stdout);
    fwtest::remove_temp_dir();
    _exit(0);
}
