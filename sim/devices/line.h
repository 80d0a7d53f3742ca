// A wire of the board between two units: a level, and whoever the board
// connected to it hears each change (as an interrupt request or a GPIO
// connection does in the well-known machine emulators).
//
// A model drives its interrupt request and each pin it drives on a line of
// its own, and reads each pin it reads from a line of its own; which
// interrupt source, unit or port pin sits at the other end only the board
// knows (board.cpp), so no model names one.  A line carries the wire's
// electrical level (true = high): a model knows the polarity of its own
// chip's pins, the board how each wire is driven.  A line that follows
// another takes its name (a pin's, "PB12"), so that a model's reports can
// say where on the board a wire goes without knowing it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Line;

// One connection to a line; it lasts as long as this object.
class Link {
public:
    Link() = default;
    Link(Link&& o) noexcept : line_(std::exchange(o.line_, nullptr)), id_(o.id_) {}
    Link& operator=(Link&& o) noexcept;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() { cut(); }

private:
    friend class Line;
    Link(Line* line, int id) : line_(line), id_(id) {}
    void cut();

    Line* line_ = nullptr;
    int id_ = 0;
};

class Line {
public:
    // level: the wire's level at power-on, before anything drives it;
    // name: what the wire is called until it follows another.
    explicit Line(bool level = false, std::string name = {}) : level_(level), name_(std::move(name)) {}
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool level() const { return level_; }
    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    // The driver's side: a new level reaches every listener; the same level
    // again is no change.
    void set(bool level);
    // fn hears every change from now on (not the level now).
    [[nodiscard]] Link connect(std::function<void(bool)> fn);

private:
    friend class Link;
    void disconnect(int id);

    bool level_;
    std::string name_;
    int next_id_ = 0;
    std::vector<std::pair<int, std::function<void(bool)>>> listeners_;
};

// The level of `from` reaches `to`, from now on and at once, and `to` takes
// its name: a model's input follows the wire it is on.
[[nodiscard]] Link follow(Line& from, Line& to);

}  // namespace sim
