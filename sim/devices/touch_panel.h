// The touch panel over the screen, as the touch front ends measure it: the
// finger on it, and the fixed mapping from a screen pixel to the counts a
// front end reports for it.
//
// The mapping matches the firmware's default calibration: the Y count
// falls linearly from 850 (of 1023) at screen x = 20 to 150 at
// x = width - 21, the X count rises from 150 at screen y = 20 to 850 at
// y = height - 21 (the panel's axes are crossed against its converters').
// A finger on a pixel reads the count nearest the pixel's centre (in the
// 10-bit counts to which the firmware rounds the 12-bit results), so that
// the firmware's calibration, which truncates, gives back that pixel.
// Where the panel has more pixels than counts between the calibration
// points (800 across for 700 counts) some pixels have no count of their
// own and read as a neighbour.
#pragma once

#include <functional>

namespace sim {

// A finger on the panel at a screen pixel.
struct Finger {
    int x = 0, y = 0;
    bool down = false;
};

class TouchPanel {
public:
    // where: the finger now; size: the screen's width and height (800 x 480
    // while it gives none).
    TouchPanel(std::function<Finger()> where, std::function<void(int*, int*)> size)
        : where_(std::move(where)), size_(std::move(size))
    {
    }
    Finger finger() const { return where_(); }
    // The 10-bit counts at the centre of a screen pixel.
    void raw_at(int sx, int sy, int* count_x, int* count_y) const;

private:
    std::function<Finger()> where_;
    std::function<void(int*, int*)> size_;
};

}  // namespace sim
