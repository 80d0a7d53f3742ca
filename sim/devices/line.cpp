/*
 * Lines keep listeners under ids from a rising counter. connect returns a Link that owns one id,
 * and cutting, reassigning or destroying that Link erases the entry. set notifies only on a real
 * change, and calls through copies so that listeners may connect or cut links meanwhile.
 */
#include "line.h"

#include <algorithm>

namespace sim {

Link& Link::operator=(Link&& o) noexcept
{
    if (this != &o) {
        cut();
        line_ = std::exchange(o.line_, nullptr);
        id_ = o.id_;
    }
    return *this;
}

void Link::cut()
{
    if (line_)
        line_->disconnect(id_);
    line_ = nullptr;
}

void Line::set(bool level)
{
    if (level == level_)
        return;
    level_ = level;
    // A listener may connect or cut links while it hears the change: it
    // goes through a copy.
    if (listeners_.size() == 1) {
        auto fn = listeners_.front().second;
        fn(level);
        return;
    }
    auto listeners = listeners_;
    for (auto& l : listeners)
        l.second(level);
}

Link Line::connect(std::function<void(bool)> fn)
{
    listeners_.emplace_back(next_id_, std::move(fn));
    return Link(this, next_id_++);
}

void Line::disconnect(int id)
{
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; }),
                     listeners_.end());
}

Link follow(Line& from, Line& to)
{
    to.set_name(from.name());
    to.set(from.level());
    // The lambda holds a reference to `to`, so the returned Link must be cut before `to` is
    // destroyed.
    return from.connect([&to](bool level) { to.set(level); });
}

}  // namespace sim
