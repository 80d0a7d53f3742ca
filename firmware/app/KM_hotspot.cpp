// Hotspots: screen rectangles that turn touches into press and release
// events (feedback, click beep, report to the host, macro), with
// auto-repeat, simulated touches and the hotspot commands.
#include <stdio.h>
#include <string.h>

#include "app/KM_beep.h"
#include "app/KM_macros.h"
#include "app/KM_scan.h"
#include "app/KM_slider.h"
#include "app/KM_reply.h"
#include "app/KM_text.h"
#include "app/KM_touch.h"
#include "app/Main.h"
#include "app/command.h"
#include "app/parse_command.h"
#include "graphics/GUI.h"
#include "storage/KM_eeprom.h"

HotSpot TouchHotSpots[HOTSPOTS];

int32_t previousSpot = -1, currentSpot = -1, tempSpot = -1;
volatile uint32_t typematicTimer;
uint8_t waitForRelease, waitForNoTouch, allowPreExistingTouch, simulateTouch;
int32_t cursX, cursY;
int32_t lastHotAX, lastHotAY, lastHotRX, lastHotRY;
uint32_t beepMS;

// Hotspots the host defines; 0-127 belong to the buttons.
#define HOST_SPOT_FIRST 128
#define HOST_SPOT_LAST 255

// A simulated finger held by "*tsm p".
static uint8_t simHeld;
static int32_t simX, simY;

// Only types up to SPOT_TOGGLE count as live here, so KM_SearchHotSpot skips a free hotspot and
// one that buttonDisable has moved out of this range.
static int used_type(uint32_t t)
{
    return t <= SPOT_TOGGLE;
}

// Auto-repeat needs the repeat state bit and a type from SPOT_XOR to SPOT_BUTTON, so a toggle
// never repeats even with the bit set.
static int repeats(const HotSpot& h)
{
    return (h.stateFlags & SPOT_ST_REPEAT) && h.type >= SPOT_XOR && h.type <= SPOT_BUTTON;
}

// A hotspot that drives a linear or a circular slider; spot_set_flag refuses such hotspots.
static int spot_is_slider(int n)
{
    return KM_Slider_Find(n) >= 0 || CircSliderFind(n) >= 0;
}

// Corners are inclusive and the lowest index wins where hotspots overlap. For example, a hotspot
// spanning x 10..20 is hit at x = 20. A point of -1 (no touch) never matches.
int KM_SearchHotSpot(int x, int y)
{
    if (x == -1 || y == -1)
        return -1;
    for (int n = 0; n < HOTSPOTS; ++n) {
        const HotSpot& h = TouchHotSpots[n];
        if (used_type(h.type) && h.x1 <= x && x <= h.x2 && h.y1 <= y && y <= h.y2)
            return n;
    }
    return -1;
}

// Returns 0 only for an index outside 0..255. It zeroes the record, marks it free and drops both
// argument slots and any slider bound to it. The slots' pool bytes are not returned to the pool.
int KM_Touch_HotSpot_Unset(int n)
{
    if (n < 0 || n > 255)
        return 0;
    HotSpot& h = TouchHotSpots[n];
    memset(&h, 0, sizeof h);
    h.type = SPOT_FREE;
    releaseMacroArgs(n, 0);
    releaseMacroArgs(n, 1);
    KM_Slider_Unset(KM_Slider_Find(n));
    return 1;
}

// Unsets first, so a redefined hotspot loses its old macros, argument text and slider. n must
// already be in 0..255, which callers check. The reference lets a caller go on setting fields.
HotSpot& KM_Touch_HotSpot_Set(int n, uint32_t type, int x1, int y1, int x2, int y2, uint8_t events, uint8_t states)
{
    KM_Touch_HotSpot_Unset(n);
    HotSpot& h = TouchHotSpots[n];
    h.type = type;
    h.x1 = x1;
    h.y1 = y1;
    h.x2 = x2;
    h.y2 = y2;
    h.eventFlags = events;
    h.stateFlags = states;
    return h;
}

// Besides freeing every hotspot, this resets the argument pool. That is the only way the pool's
// bytes are reclaimed, because releasing a slot keeps its bytes.
void KM_Touch_HotSpot_Clear(void)
{
    for (int n = 0; n < HOTSPOTS; ++n)
        KM_Touch_HotSpot_Unset(n);
    clearMacroArgStore();
}

// Stops at zero; handle_touch reads zero as "delay or repeat interval elapsed".
void ButtonTimer(void)
{
    if (typematicTimer)
        typematicTimer = typematicTimer - 1;
}

// Any call sets simulateTouch, so from then on touch_point returns this point; (-1, -1) reads as a
// lifted finger.
int simTouch(int x, int y)
{
    cursX = x;
    cursY = y;
    simulateTouch = 1;
    return 1;
}

// The point handle_touch works with: the simulated one once a simulated
// touch was given, else the calibrated panel point (-1, -1 when free).
static void touch_point(int* x, int* y)
{
    if (simulateTouch) {
        *x = cursX;
        *y = cursY;
    } else {
        KM_GetLocation(x, y);
    }
}

// ---------------------------------------------------------------- reports

static void report(uint8_t kind, int n, int withXY, int dx, int dy)
{
    // Binary form: kind, hotspot, then dx and dy low byte first, 6 bytes with coordinates or 2
    // without. For example, 'Y' for hotspot 130 with dx 300 sends 'Y', 130, 44, 1, ... Text form:
    // "r<n>" for a release, "x<n>" or "x<n> dx dy" for a press.
    if (binaryResponses) {
        uint8_t b[6] = {kind, (uint8_t)n, (uint8_t)dx, (uint8_t)(dx >> 8), (uint8_t)dy, (uint8_t)(dy >> 8)};
        txBinary(b, withXY ? 6 : 2);
        return;
    }
    char t[32];
    if (kind == 'R')
        snprintf(t, sizeof t, "r%d\r", n);
    else if (withXY)
        snprintf(t, sizeof t, "x%d %d %d\r", n, dx, dy);
    else
        snprintf(t, sizeof t, "x%d\r", n);
    txNotify(t);
}

// A slider's new value: 'L', n, value low, value high, or "l%d:%d\r".
static void report_slider(int n, int value)
{
    // The hotspot number is cut to one byte and the value to 16 bits in the binary form.
    if (binaryResponses) {
        uint8_t b[4] = {'L', (uint8_t)n, (uint8_t)value, (uint8_t)(value >> 8)};
        txBinary(b, 4);
        return;
    }
    char t[32];
    snprintf(t, sizeof t, "l%d:%d\r", n, value);
    txNotify(t);
}

static void start_macro(int n, int spot, int press);

// A press on a slider hotspot moves the knob; a new value is reported and
// starts the press macro.  Returns 0 when the hotspot holds no slider.
static int slider_press(int spot, int x, int y, uint8_t noMacro)
{
    // Returns 0 only when no linear slider is bound to the hotspot, so the caller goes on with
    // normal handling. An unchanged value returns 1 with no report or macro, so a finger held
    // still on the knob stays silent.
    int slot = KM_Slider_Find(spot);
    if (slot < 0)
        return 0;
    const HotSpot& h = TouchHotSpots[spot];
    int before = KM_Slider_GetValue(slot);
    int value = KM_Slider_Touched(slot, x, y);
    if (value == before)
        return 1;
    if (h.eventFlags & SPOT_EV_REPORT)
        report_slider(spot, value);
    if (!noMacro && h.pressMacro)
        start_macro(h.pressMacro, spot, 1);
    return 1;
}

// The label is chosen before the macro is queued, because setQueuedMacroLabel writes the shared
// macroQueuedLabel that processScheduledMacro later reads. A new request replaces one not yet run.
void startHotspotMacro(int m, int n, int event, int argsKind)
{
    setQueuedMacroLabel(n, event);
    scheduleMacro(m, getMacroArgs(n, argsKind));
}

// For hotspots, the event passed to the label choice and the argument kind are the same press
// flag.
static void start_macro(int m, int spot, int press)
{
    startHotspotMacro(m, spot, press, press);
}

// A press is reported only once per hold, because waitForRelease blocks further reports until a
// release or a lift. The press macro still starts on every press call, including repeats. The
// relative point is measured from the top-left corner: x1 = 100, y1 = 50 touched at (130, 60)
// gives (30, 10).
void spotProcess(uint8_t spot, int press, uint8_t noMacro, int x, int y)
{
    HotSpot& h = TouchHotSpots[spot];
    if (press) {
        if ((h.eventFlags & SPOT_EV_REPORT) && (h.eventFlags & SPOT_EV_PRESS) && !waitForRelease) {
            lastHotAX = x;
            lastHotAY = y;
            lastHotRX = x - h.x1;
            lastHotRY = y - h.y1;
            report((h.eventFlags & SPOT_EV_XY) ? 'Y' : 'X', spot, (h.eventFlags & SPOT_EV_XY) != 0, lastHotRX,
                   lastHotRY);
            waitForRelease = 1;
        }
        if (!noMacro && h.pressMacro)
            start_macro(h.pressMacro, spot, 1);
        return;
    }
    if ((h.eventFlags & SPOT_EV_REPORT) && (h.eventFlags & SPOT_EV_RELEASE))
        report('R', spot, 0, 0, 0);
    if (!noMacro && h.releaseMacro)
        start_macro(h.releaseMacro, spot, 0);
    waitForRelease = 0;
}

// Hotspots 128 and up act only as XOR or invisible ones. A press that moved a slider ends here.
// With the quiet-repeat flag the click sounds only while typematicTimer is 0, which holds on a
// first press. A repeat press comes right after handle_touch loaded the repeat interval, so it is
// silent. An XOR hotspot is inverted on press and again on release, which restores it.
void updateSpot(int press, int spot, int process, int x, int y, uint8_t noMacro)
{
    if (spot < 0 || spot > 255)
        return;
    HotSpot& h = TouchHotSpots[spot];
    if (spot >= HOST_SPOT_FIRST && h.type != SPOT_XOR && h.type != SPOT_INVISIBLE)
        return;
    if (press == 1 && slider_press(spot, x, y, noMacro))
        return;
    if (process && press == 1 && beepMS && (h.eventFlags & SPOT_EV_BEEP) &&
        (!(h.eventFlags & SPOT_EV_QUIET_REPEAT) || typematicTimer == 0))
        BeepImmediate(beepMS);
    if (h.type == SPOT_XOR) {
        int mode = GUI_SetDrawMode(GUI_DRAWMODE_XOR);
        GUI_FillRect(h.x1, h.y1, h.x2, h.y2);
        GUI_SetDrawMode(mode);
    } else if (h.type == SPOT_BUTTON || h.type == SPOT_TOGGLE) {
        // A toggle button reports and starts its macro itself.
        buttonEvent(spot, press, process, noMacro);
    }
    // Report and macro handling run only when processing and only for the SPOT_XOR..SPOT_BUTTON
    // types.
    if (process && h.type >= SPOT_XOR && h.type <= SPOT_BUTTON)
        spotProcess((uint8_t)spot, press, noMacro, x, y);
}

// A hotspot defined under a finger already down becomes previousSpot, so handle_touch does not see
// a fresh press until the finger leaves. Its pressed flag is not set, so leaving it sends no
// release. With *apt, previousSpot is cleared and the next poll presses it.
void handle_spotNotReleasedWhenDefined(int spot)
{
    if (allowPreExistingTouch) {
        previousSpot = -1;
        return;
    }
    int x, y;
    touch_point(&x, &y);
    if (x == -1 || y == -1)
        return;
    const HotSpot& h = TouchHotSpots[spot];
    if (h.x1 <= x && x <= h.x2 && h.y1 <= y && y <= h.y2)
        previousSpot = spot;
}

// Draws an 11-pixel cross at the point; debug level 2 also prints the two pressure values at the
// screen's top-left.
static void debug_cross(int x, int y)
{
    GUI_DrawLine(x - 5, y - 5, x + 5, y + 5);
    GUI_DrawLine(x - 5, y + 5, x + 5, y - 5);
    if (debug_touch == 2) {
        char t[40];
        snprintf(t, sizeof t, "Pmin %5u; Pmax %5u", (unsigned)pMin, (unsigned)pMax);
        GUI_DispStringAt(t, 0, 0);
    }
}

// Returns 1 when it handled a hotspot change or a held hotspot, else 0. A lift gives spot -1: any
// pressed previous hotspot is released and previousSpot becomes -1. updateSpot ignores the -1
// press. While "touch on" waits, nothing is handled until the finger lifts.
int handle_touch(void)
{
    if (ignoreTouch)
        return 0;
    int x, y;
    touch_point(&x, &y);
    int valid = x != -1 && y != -1;
    if (debug_touch && valid)
        debug_cross(x, y);
    if (waitForNoTouch) {
        if (valid)
            return 0;
        waitForNoTouch = 0;
    }
    int spot = KM_SearchHotSpot(x, y);
    tempSpot = spot;
    if (!valid)
        waitForRelease = 0;
    else if (spot < 0)
        return 0;  // a finger slid off keeps its hotspot until it lifts
    currentSpot = spot;
    if (spot != previousSpot) {
        // Only a hotspot marked pressed gets a release, which skips one adopted by
        // handle_spotNotReleasedWhenDefined.
        if (previousSpot >= 0 && (TouchHotSpots[previousSpot].stateFlags & SPOT_ST_PRESSED)) {
            updateSpot(0, previousSpot, 1, x, y, 0);
            TouchHotSpots[previousSpot].stateFlags &= (uint8_t)~SPOT_ST_PRESSED;
        }
        updateSpot(1, spot, 1, x, y, 0);
        // The hotspot left stops its repeat before the one entered starts
        // its delay, so a finger sliding from one repeating hotspot to
        // another waits the full delay there too.
        if (previousSpot >= 0 && repeats(TouchHotSpots[previousSpot]))
            typematicTimer = 0;
        if (spot >= 0) {
            HotSpot& h = TouchHotSpots[spot];
            h.stateFlags |= SPOT_ST_PRESSED;
            // The delay is loaded only when the timer is idle. Stored delay 50 gives 500 ticks.
            if (repeats(h) && typematicTimer == 0)
                typematicTimer = eepromData.typematicDelay * 10u;
        }
        previousSpot = spot;
        return 1;
    }
    // Still off every hotspot, or still lifted: nothing to do.
    if (spot < 0)
        return 0;
    // After the interval elapses, a release is sent and the timer is reloaded with the repeat
    // interval. previousSpot = -1 makes the next poll press the hotspot again, which is how each
    // repeat arrives.
    if (repeats(TouchHotSpots[spot]) && typematicTimer == 0) {
        updateSpot(0, spot, 1, x, y, 0);
        typematicTimer = eepromData.typematicRepeat * 10u;
        previousSpot = -1;
    }
    // A finger held on a host slider presses again on each poll, so the knob follows the drag.
    if (spot > 127 && isXYinSlider(x, y))
        updateSpot(1, spot, 1, x, y, 0);
    return 1;
}

// Returns 0 only for an index outside 0..255; a free or already disabled hotspot is left as it is
// and still counts as success.
int buttonDisable(int n)
{
    if (n < 0 || n > 255)
        return 0;
    HotSpot& h = TouchHotSpots[n];
    if (h.type <= SPOT_TOGGLE)
        h.type += SPOT_DISABLED;
    return 1;
}

// Redraws without processing: process 0 and noMacro 1 give no report, click or macro. A button is
// drawn released. A toggle is passed to toggleButtonInvert and then drawn pressed.
int buttonReEnable(int n, int noRedraw)
{
    if (n < 0 || n > 255)
        return 0;
    HotSpot& h = TouchHotSpots[n];
    if (h.type >= SPOT_DISABLED && h.type < SPOT_FREE)
        h.type -= SPOT_DISABLED;
    if (!noRedraw) {
        if (h.type == SPOT_BUTTON)
            updateSpot(0, n, 0, 0, 0, 1);
        else if (h.type == SPOT_TOGGLE) {
            toggleButtonInvert(n);
            updateSpot(1, n, 0, 0, 0, 1);
        }
    }
    return 1;
}

// ---------------------------------------------------------------- commands

static int starts(const char* cmd, const char* kw)
{
    // A prefix test, so "xc all" also matches longer text that starts with it.
    return strncmp(cmd, kw, strlen(kw)) == 0;
}

static int is_word(const char* s, const char* w)
{
    while (*s == ' ')
        ++s;
    return starts(s, w);
}

// One "x..." definition form: its scan pattern and the type and flags the new hotspot gets.
struct SpotForm {
    const char* form;
    uint32_t type;
    uint8_t events;
    uint8_t states;
};

#define EV_DEFAULT (SPOT_EV_PRESS | SPOT_EV_REPORT)
// The first pattern that yields all five numbers wins. "x %d" fails on "xs 130 ..." because %d
// meets the 's'. Forms ending in "nb" leave the click off, "t" forms repeat, and "xst" repeats
// with a quiet click.
static const SpotForm kSpotForms[] = {
    {"x %d %d %d %d %d", SPOT_XOR, EV_DEFAULT | SPOT_EV_BEEP, 0},
    {"xs %d %d %d %d %d", SPOT_INVISIBLE, EV_DEFAULT | SPOT_EV_BEEP, 0},
    {"xsnb %d %d %d %d %d", SPOT_INVISIBLE, EV_DEFAULT, 0},
    {"xt %d %d %d %d %d", SPOT_XOR, EV_DEFAULT | SPOT_EV_BEEP, SPOT_ST_REPEAT},
    {"xst %d %d %d %d %d", SPOT_INVISIBLE, EV_DEFAULT | SPOT_EV_QUIET_REPEAT | SPOT_EV_BEEP, SPOT_ST_REPEAT},
    {"xxy %d %d %d %d %d", SPOT_INVISIBLE, EV_DEFAULT | SPOT_EV_XY | SPOT_EV_BEEP, 0},
    {"xxynb %d %d %d %d %d", SPOT_INVISIBLE, EV_DEFAULT | SPOT_EV_XY, 0},
};

// Only hotspots 128..255 can be defined. placeAtOrigin adjusts both corner points and can refuse
// them. The check for a finger already down comes after Set, which cleared the record.
static int define_spot(const SpotForm& f, int n, int x1, int y1, int x2, int y2)
{
    int corners[4] = {x1, y1, x2, y2};
    if (n < HOST_SPOT_FIRST || n > HOST_SPOT_LAST || !placeAtOrigin(corners, 2))
        return CMD_FAIL;
    KM_Touch_HotSpot_Set(n, f.type, corners[0], corners[1], corners[2], corners[3], f.events, f.states);
    handle_spotNotReleasedWhenDefined(n);
    return CMD_OK;
}

// With two scanned items the letter sets its flag: "xset 130 b". With three, a leading + or -
// chooses on or off: "xset 130 -b" clears the click. 'x' is refused below 128, and 't' changes the
// state byte instead of the event byte.
static int spot_set_flag(int n, char a, char b, int count)
{
    if (n < 0 || n > 255 || TouchHotSpots[n].type == SPOT_FREE || spot_is_slider(n))
        return CMD_FAIL;
    int on = 1;
    char letter = a;
    if (count == 3) {
        if (a == '+')
            on = 1;
        else if (a == '-')
            on = 0;
        else
            return CMD_FAIL;
        letter = b;
    }
    HotSpot& h = TouchHotSpots[n];
    uint8_t* field = &h.eventFlags;
    uint8_t bit;
    switch (letter) {
    case 'p': bit = SPOT_EV_PRESS; break;
    case 'r': bit = SPOT_EV_RELEASE; break;
    case 'T': bit = SPOT_EV_QUIET_REPEAT; break;
    case 'b': bit = SPOT_EV_BEEP; break;
    case 'x':
        if (n < HOST_SPOT_FIRST)
            return CMD_FAIL;
        bit = SPOT_EV_XY;
        break;
    case 't':
        field = &h.stateFlags;
        bit = SPOT_ST_REPEAT;
        break;
    default: return CMD_FAIL;
    }
    if (on)
        *field |= bit;
    else
        *field &= (uint8_t)~bit;
    return CMD_OK;
}

// Accepts "xd all", "xd n" and "xd a b", an inclusive range that stops at the first index outside
// 0..255. A range with a > b disables nothing.
static int spot_disable(const char* cmd)
{
    if (is_word(cmd + 2, "all")) {
        for (int n = 0; n < HOTSPOTS; ++n)
            buttonDisable(n);
        return CMD_OK;
    }
    int a, b;
    int c = KM_sscanf(cmd, "xd %d %d", &a, &b);
    if (c == 1)
        return buttonDisable(a) ? CMD_OK : CMD_FAIL;
    if (c == 2) {
        for (int n = a; n <= b; ++n)
            if (!buttonDisable(n))
                return CMD_FAIL;
        return CMD_OK;
    }
    return CMD_FAIL;
}

// "xes" does the same as "xe" without redrawing. An argument that scans no number still answers
// CMD_OK here.
static int spot_enable(const char* cmd)
{
    const char* rest = cmd + 2;
    int noRedraw = 0;
    if (*rest == 's') {
        noRedraw = 1;
        ++rest;
    }
    if (is_word(rest, "all")) {
        for (int n = 0; n < HOTSPOTS; ++n)
            buttonReEnable(n, noRedraw);
        return CMD_OK;
    }
    int a, b;
    int c = KM_sscanf(rest, "%d %d", &a, &b);
    if (c == 1)
        return buttonReEnable(a, noRedraw) ? CMD_OK : CMD_FAIL;
    if (c == 2) {
        for (int n = a; n <= b; ++n)
            if (!buttonReEnable(n, noRedraw))
                return CMD_FAIL;
    }
    return CMD_OK;
}

// "off" is tested first. "touch on" also waits for the finger to lift unless *apt was given. Any
// other text replies the current setting.
static int touch_switch(const char* cmd)
{
    const char* rest = cmd + strlen("touch");
    if (strstr(rest, "off")) {
        ignoreTouch = 1;
    } else if (strstr(rest, "on")) {
        if (!allowPreExistingTouch)
            waitForNoTouch = 1;
        ignoreTouch = 0;
    } else {
        snprintf(out_buffer, OUT_BUFFER_SIZE, "touch %s\r", ignoreTouch ? "off" : "on");
        txString(out_buffer);
    }
    return CMD_OK;
}

// The letter after "*tsm" picks the action. m: press once at a point; the lift is left for the
// next handle_touch. p: hold a finger at a point for later polls. r: lift the held finger. t: lift
// and put back the held finger. m is refused while a finger is held.
static int touch_simulation(const char* cmd)
{
    int xy[2];
    switch (cmd[4]) {
    case 'm':
        if (simHeld || KM_sscanf(cmd, "%*s %d %d", &xy[0], &xy[1]) != 2 || !placeAtOrigin(xy, 1))
            return CMD_FAIL;
        simTouch(xy[0], xy[1]);
        handle_touch();
        simTouch(-1, -1);
        return CMD_OK;
    case 'p':
        if (KM_sscanf(cmd, "%*s %d %d", &xy[0], &xy[1]) != 2 || !placeAtOrigin(xy, 1))
            return CMD_FAIL;
        simX = xy[0];
        simY = xy[1];
        simHeld = 1;
        simTouch(simX, simY);
        return CMD_OK;
    case 'r':
        if (!simHeld)
            return CMD_FAIL;
        simHeld = 0;
        simTouch(-1, -1);
        return CMD_OK;
    case 't':
        if (!simHeld)
            return CMD_FAIL;
        simTouch(-1, -1);
        handle_touch();
        simTouch(simX, simY);
        return CMD_OK;
    default: return CMD_FAIL;
    }
}

// Tries each definition form, then the other hotspot commands. Returns -1 for text none of them
// match.
int cmdHotspots(char* cmd)
{
    int n, a, b, c, d;
    for (unsigned i = 0; i < sizeof kSpotForms / sizeof kSpotForms[0]; ++i)
        if (KM_sscanf(cmd, kSpotForms[i].form, &n, &a, &b, &c, &d) == 5)
            return define_spot(kSpotForms[i], n, a, b, c, d);
    char f1, f2;
    int count = KM_sscanf(cmd, "xset %d %c%c", &n, &f1, &f2);
    if (count == 2 || count == 3)
        return spot_set_flag(n, f1, f2, count);
    if (starts(cmd, "xd"))
        return spot_disable(cmd);
    if (starts(cmd, "xe"))
        return spot_enable(cmd);
    if (starts(cmd, "touch"))
        return touch_switch(cmd);
    if (starts(cmd, "*tsm"))
        return touch_simulation(cmd);
    if (starts(cmd, "*apt")) {
        allowPreExistingTouch = 1;
        return CMD_OK;
    }
    if (strcmp(cmd, "*xn off") == 0) {
        for (int i = 0; i < HOTSPOTS; ++i)
            TouchHotSpots[i].eventFlags &= (uint8_t)~SPOT_EV_REPORT;
        return CMD_OK;
    }
    if (starts(cmd, "xc all")) {
        KM_Touch_HotSpot_Clear();
        return CMD_OK;
    }
    if (KM_sscanf(cmd, "xc %d", &n) == 1) {
        if (n < HOST_SPOT_FIRST || n > HOST_SPOT_LAST) {
            snprintf(out_buffer, OUT_BUFFER_SIZE, ":touch index must be %d to %d\r", HOST_SPOT_FIRST,
                     HOST_SPOT_LAST);
            txString(out_buffer);
            return CMD_FAIL;
        }
        KM_Touch_HotSpot_Unset(n);
        return CMD_OK;
    }
    return -1;
}

// A macro name of "xm": its number, 0 for "0", -1 for none that exists.
static int macro_by_name(char* name)
{
    // Returns 0 for the name "0", which unbinds. Numbers above 255 are refused because the hotspot
    // keeps its macro in one byte.
    formatMacroNameString(name);
    if (strcmp(name, "0") == 0)
        return 0;
    int m = convertStringtoIndexMacro(name);
    if (m <= 0 || m > 255 || !KM_GetMacro(m))
        return -1;
    return m;
}

// "xm n press [release]" binds macros to a hotspot; "xmq" also turns its reports off. The release
// name is used only when the press macro is not "0". Labels are copied before macro_by_name,
// because formatMacroNameString cuts the name at ':' in place. A missing label clears the
// hotspot's label bit for that event.
int cmdHotspotMacros(char* cmd)
{
    const char* rest = cmd + 2;
    int quiet = 0;
    if (*rest == 'q') {
        quiet = 1;
        ++rest;
    }
    int n;
    char pressName[64], releaseName[64];
    if (KM_sscanf(rest, "%d %63s", &n, pressName) != 2) {
        txString(":err - syntax\r");
        return CMD_FAIL;
    }
    if (n < 0 || n > 255 || TouchHotSpots[n].type == SPOT_FREE)
        return CMD_FAIL;
    int hasRelease = KM_sscanf(rest, "%d %*s %63s", &n, releaseName) == 2;
    // A name may carry the label its macro starts at ("name:x130").
    char pressLabel[64], releaseLabel[64];
    const char* c = strchr(pressName, ':');
    snprintf(pressLabel, sizeof pressLabel, "%s", c ? c : "");
    c = hasRelease ? strchr(releaseName, ':') : 0;
    snprintf(releaseLabel, sizeof releaseLabel, "%s", c ? c : "");
    int pm = macro_by_name(pressName);
    if (pm < 0)
        return CMD_FAIL;
    int rm = 0;
    if (pm && hasRelease) {
        rm = macro_by_name(releaseName);
        if (rm < 0)
            return CMD_FAIL;
    }
    if (!bindMacroLabel(n, pm && pressLabel[0] ? pressLabel : 0, 1) ||
        !bindMacroLabel(n, rm && releaseLabel[0] ? releaseLabel : 0, 0))
        return CMD_FAIL;
    HotSpot& h = TouchHotSpots[n];
    h.pressMacro = (uint8_t)pm;
    h.releaseMacro = (uint8_t)rm;
    if (quiet)
        h.eventFlags &= (uint8_t)~SPOT_EV_REPORT;
    else
        h.eventFlags |= SPOT_EV_REPORT;
    return CMD_OK;
}

// "typematic d r" stores both values and saves them; "typematics d r" does not save. Each value is
// in tens of milliseconds: "typematic 50 10" replies "Delay 500ms, Repeat 100ms". A value outside
// 0..255 returns -1. Without two numbers it only replies.
int cmdTypematic(char* cmd)
{
    const char* rest = cmd + strlen("typematic");
    int save = 1;
    if (*rest == 's') {
        save = 0;
        ++rest;
    }
    int delay, rep;
    if (KM_sscanf(rest, "%d %d", &delay, &rep) == 2) {
        if (delay > 255 || rep > 255 || delay < 0 || rep < 0)
            return -1;
        eepromData.typematicDelay = (uint8_t)delay;
        eepromData.typematicRepeat = (uint8_t)rep;
        if (save)
            KM_EEPROM_Save();
    }
    snprintf(out_buffer, OUT_BUFFER_SIZE, "Delay %dms, Repeat %dms\r", eepromData.typematicDelay * 10,
             eepromData.typematicRepeat * 10);
    txString(out_buffer);
    return CMD_OK;
}
