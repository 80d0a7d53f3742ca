/*
 * Makes JPEG fixtures at test time by running ImageMagick, cjpeg, ffmpeg and djpeg through the
 * shell, and checks what the firmware draws from them. Both encoders start from one plasma picture
 * per size and seed, kept in temp_dir, so repeated calls reuse it. djpeg's binary PNM output is
 * parsed into RGB565 to serve as the expected picture. Segment walking finds each SOS and cuts a
 * file to its first scans, and the remaining functions compare screens and pictures and judge an
 * Agreement.
 */
#include "support/jpeg_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/files.h"
#include "support/shell.h"

namespace fwtest {

namespace {

// Keeps the top 5, 6 and 5 bits of the channels; for example (255, 128, 0) gives 31<<11 | 32<<5 |
// 0 = 0xFC00.
uint16_t rgb565(unsigned r, unsigned g, unsigned b)
{
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The next header field of a PNM file.
int pnm_field(const std::vector<uint8_t>& d, size_t& i)
{
    // Skips whitespace and '#' comments, each comment running to the end of its line, so the next
    // digits are the field.
    while (i < d.size() && (std::isspace(d[i]) || d[i] == '#')) {
        if (d[i] == '#')
            while (i < d.size() && d[i] != '\n')
                ++i;
        else
            ++i;
    }
    // Stops at the first non-digit and leaves i there; with no digits at all the field reads as 0.
    int v = 0;
    while (i < d.size() && std::isdigit(d[i]))
        v = v * 10 + (d[i++] - '0');
    return v;
}

}  // namespace

namespace {

// The ImageMagick picture both encoders start from; its path.
std::string plasma(int width, int height, int seed)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string src = temp_dir() + "/plasma_" + size + "_" + std::to_string(seed) + ".ppm";
    // The picture is made only when no file for this size and seed exists yet, so later calls with
    // the same arguments share it.
    if (!std::ifstream(src).good())
        must("convert -size " + size + " -seed " + std::to_string(seed) + " plasma:fractal -blur 0x1 -depth 8 " + src);
    return src;
}

}  // namespace

std::string make_jpeg(const std::string& name, int width, int height, const std::string& cjpeg_options, int seed)
{
    const std::string src = plasma(width, height, seed);
    const std::string out = temp_dir() + "/" + name;
    must("cjpeg " + cjpeg_options + " -outfile " + out + " " + src);
    return out;
}

std::string make_jpeg_ffmpeg(const std::string& name, int width, int height, const std::string& ffmpeg_options,
                             int seed)
{
    const std::string src = plasma(width, height, seed);
    const std::string out = temp_dir() + "/" + name;
    // -y lets ffmpeg overwrite an output of the same name, and -frames:v 1 makes it write a single
    // image.
    must("ffmpeg -nostdin -loglevel error -y -i " + src + " " + ffmpeg_options + " -frames:v 1 " + out);
    return out;
}

Picture djpeg_565(const std::string& jpeg)
{
    const std::string pnm = jpeg + ".pnm";
    // A damaged file is decoded with warnings, which djpeg's status 2 tells.
    const Outcome r = run("djpeg -dct int -nosmooth -pnm -outfile " + pnm + " " + jpeg);
    // Statuses 0 and 2 both go on to parsing; any other status throws with djpeg's output.
    if (r.status != 0 && r.status != 2)
        throw std::runtime_error("djpeg failed on " + jpeg + "\n" + r.out);
    const std::vector<uint8_t> d = file_bytes(pnm);
    // Only binary PNM is read: P5 holds one grey byte per pixel and P6 holds three RGB bytes.
    if (d.size() < 2 || d[0] != 'P' || (d[1] != '5' && d[1] != '6'))
        throw std::runtime_error("djpeg made no PNM file of " + jpeg);
    const bool grey = d[1] == '5';
    size_t i = 2;
    Picture p;
    p.width = pnm_field(d, i);
    p.height = pnm_field(d, i);
    // The third field is the maximum sample value, read and ignored, since each sample is taken as
    // one byte.
    pnm_field(d, i);
    // Skips the single whitespace byte that ends the header, so i points at the first sample.
    ++i;
    // For example, a 20x12 P6 picture needs 240 pixels of 3 bytes each, 720 bytes after the
    // header.
    const size_t n = static_cast<size_t>(p.width) * p.height, per = grey ? 1 : 3;
    if (d.size() < i + n * per)
        throw std::runtime_error("djpeg's picture of " + jpeg + " is short");
    p.rgb565.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* q = &d[i + k * per];
        p.rgb565[k] = grey ? rgb565(q[0], q[0], q[0]) : rgb565(q[0], q[1], q[2]);
    }
    return p;
}

long find_marker(const std::vector<uint8_t>& jpeg, uint8_t m, long from)
{
    for (size_t i = static_cast<size_t>(from); i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == m)
            return static_cast<long>(i);
    return -1;
}

std::vector<long> scan_offsets(const std::vector<uint8_t>& jpeg)
{
    std::vector<long> at;
    size_t i = 2;  // after SOI
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xD9) {
        const bool sos = jpeg[i + 1] == 0xDA;
        if (sos)
            at.push_back(static_cast<long>(i));
        // The big-endian length counts its own two bytes but not the marker, so a length of 17
        // puts the next marker 19 bytes on.
        i += 2 + (static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
        // Entropy-coded data: a 0xFF in it is followed by 0x00 or a restart
        // marker's code.
        while (sos && i + 1 < jpeg.size() && !(jpeg[i] == 0xFF && jpeg[i + 1] && (jpeg[i + 1] & 0xF8) != 0xD0))
            ++i;
    }
    return at;
}

std::vector<uint8_t> first_scans(const std::vector<uint8_t>& jpeg, size_t n)
{
    const std::vector<long> scans = scan_offsets(jpeg);
    // When n is at or past the number of scans, the file is returned unchanged.
    if (n >= scans.size())
        return jpeg;
    // Keeps every byte before the n-th SOS, counted from 0, so n = 0 leaves only the headers, and
    // then appends EOI.
    std::vector<uint8_t> f(jpeg.begin(), jpeg.begin() + scans[n]);
    f.push_back(0xFF);
    f.push_back(0xD9);
    return f;
}

std::string cut_mismatch(const std::vector<uint16_t>& screen, const std::vector<uint16_t>& before,
                         const std::vector<uint16_t>& through, int w, int h)
{
    // Compares a rectangle, clipped to the w x h screen, with one of the two drawings.
    const auto same = [&](const std::vector<uint16_t>& want, int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1 && y < h; ++y)
            for (int x = x0; x < x1 && x < w; ++x)
                if (screen[static_cast<size_t>(y) * w + x] != want[static_cast<size_t>(y) * w + x])
                    return false;
        return true;
    };
    // The cut is found as the first 16-row strip that does not wholly match `through`.
    int cut = 0;  // the first strip that is not yet `before`
    while (cut < h && same(through, 0, cut, w, cut + 16))
        cut += 16;
    for (int y = cut; y < cut + 16 && y < h; y += 8)
        for (int x = 0; x < w; x += 8)
            if (!same(through, x, y, x + 8, y + 8) && !same(before, x, y, x + 8, y + 8))
                return "the 8 x 8 block at (" + std::to_string(x) + "," + std::to_string(y) +
                       ") in the strip of the cut is drawn with neither the scans before it nor those through it";
    for (int y = cut + 16; y < h; y += 16)
        if (!same(before, 0, y, w, y + 16))
            return "rows " + std::to_string(y) + " to " + std::to_string(y + 15) +
                   ", below the cut in rows " + std::to_string(cut) + " to " + std::to_string(cut + 15) +
                   ", are not drawn with the scans before the cut";
    // Agreement, including the case where every strip matched `through` and the cut reached h.
    return "";
}

void differing_rows(const Picture& a, const Picture& b, int band, int* first, int* end)
{
    *first = a.height;
    *end = 0;
    // Iterator to the start of row y; row(p, y + 1) ends that row.
    const auto row = [](const Picture& p, int y) { return p.rgb565.begin() + static_cast<long>(y) * p.width; };
    for (int y = 0; y < a.height; ++y)
        if (!std::equal(row(a, y), row(a, y + 1), row(b, y))) {
            *first = std::min(*first, y / band * band);
            *end = std::max(*end, std::min(a.height, (y / band + 1) * band));
        }
    // Without this, equal pictures would report (height, 0) rather than the empty (0, 0).
    if (*end == 0)
        *first = 0;
}

bool like_djpeg(const Agreement& a)
{
    // compared > 0 makes an empty comparison fail; at most 1% may differ, so 10000 compared pixels
    // allow 100.
    return a.compared > 0 && a.max_step <= 1 && a.differing * 100 <= a.compared && a.outside_changed == 0;
}

std::string describe(const Agreement& a)
{
    return std::to_string(a.differing) + " of " + std::to_string(a.compared) + " pixels differ, by up to " +
           std::to_string(a.max_step) + " steps; " + std::to_string(a.outside_changed) +
           " pixels outside changed; " + a.first;
}

}  // namespace fwtest
