// Five-point touch calibration: the raw-to-screen mapping and the
// interactive calibration screens.
#include <stdio.h>
#include <string.h>

#include "app/KM_beep.h"
#include "app/KM_reply.h"
#include "app/KM_scan.h"
#include "app/KM_text.h"
#include "app/KM_timer.h"
#include "app/KM_touch.h"
#include "app/command.h"
#include "app/parse_command.h"
#include "board/hw.h"
#include "config/build_config.h"
#include "graphics/GUI.h"
#include "storage/KM_eeprom.h"

// Screen points (calLogX/Y) and the raw readings taken at them (calPhyX/Y), indexed as the default
// tables below. ADC2X and ADC2Y read only the corner entries 1-4; entry 0, the centre, is stored
// and printed but takes no part in the mapping.
int32_t calLogX[5], calLogY[5], calPhyX[5], calPhyY[5];
// Pressure bounds (the sampler's pMin and pMax) captured when verify circle n is hit, stored at
// index n-1; pressure_ok compares them with tplo and tphi.
int32_t prMin[4], prMax[4];

// Index 0 centre, 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left.
static const int16_t defLogX[5] = {PANEL_WIDTH / 2 - 1, 20, PANEL_WIDTH - 21, PANEL_WIDTH - 21, 20};
// The targets sit 20 px inside each edge, so a corner target is 20 px from both of its edges.
static const int16_t defLogY[5] = {PANEL_HEIGHT / 2 - 1, 20, 20, PANEL_HEIGHT - 21, PANEL_HEIGHT - 21};
// Default raw guesses: raw x falls from 850 at the left targets to 150 at the right ones, while
// raw y rises from 150 at the top to 850 at the bottom.
static const int16_t defPhysX[5] = {500, 850, 150, 150, 850};
static const int16_t defPhysY[5] = {500, 150, 150, 850, 850};

// Where the calibration screens put their headlines.
#define CAL_TEXT_X (PANEL_WIDTH / 2)
// Poll periods in ms. Three pressed polls taken 50 ms apart make one calibration point, so a point
// needs at least 100 ms of contact.
#define CAL_TEXT_Y 180
#define CAL_POLL_MS 50
#define CAL_LIFT_POLL_MS 100
#define CAL_PRESSED_POLLS 3
#define CAL_TARGET_R 10
// A verify touch counts as a hit within 12 px of the circle's centre on both axes, which is a 25
// px square.
#define CAL_VERIFY_SLACK 12
#define CAL_BEEP_MS 100

// Copies five entries from each array into the globals and always returns 1. Each array must have
// at least five entries. Values are not checked, so two corners with equal raw readings reach
// muldiv's zero-divisor case.
int KM_Touch_Calibrate(const int16_t* logX, const int16_t* logY, const int16_t* physX, const int16_t* physY)
{
    for (int i = 0; i < 5; ++i) {
        calLogX[i] = logX[i];
        calLogY[i] = logY[i];
        calPhyX[i] = physX[i];
        calPhyY[i] = physY[i];
    }
    return 1;
}

int KM_Touch_Calibrate_Default(void)
{
    // Installs the built-in tables, so the mapping works before any calibration has been stored.
    return KM_Touch_Calibrate(defLogX, defLogY, defPhysX, defPhysY);
}

int KM_Touch_Calibrate_from_EEPROM(void)
{
    // The EEPROM holds the screen points (calX, calY) and the raw points (calRawX, calRawY) as
    // int16 arrays. They are copied into locals because KM_Touch_Calibrate takes int16 pointers.
    // Whatever the record holds is used unchecked.
    int16_t lx[5], ly[5], px[5], py[5];
    memcpy(lx, eepromData.calX, sizeof lx);
    memcpy(px, eepromData.calRawX, sizeof px);
    memcpy(ly, eepromData.calY, sizeof ly);
    memcpy(py, eepromData.calRawY, sizeof py);
    return KM_Touch_Calibrate(lx, ly, px, py);
}

// a * b / c, or a * b when c is 0 (two equal corner readings).
static int muldiv(int a, int b, int c)
{
    // The product is formed in int before dividing, and the division truncates toward zero. When c
    // is 0 the undivided product is returned.
    return c ? a * b / c : a * b;
}

// Finds the raw x of the left edge at this raw y by interpolating between corners 1 and 4, and the
// raw x of the right edge between corners 2 and 3. It then maps px linearly between those two
// edges onto screen x from calLogX[1] to calLogX[2]. With the defaults on a 480 px wide panel,
// px=500 and py=500 give xl=850 and xr=150, so 20 + 439*(-350)/(-700) = 239. Readings outside the
// corners extrapolate, which can give values below 0 or past the panel.
int ADC2X(int px, int py)
{
    const int32_t *X = calPhyX, *Y = calPhyY;
    int xl = X[1] + muldiv(X[4] - X[1], py - Y[1], Y[4] - Y[1]);
    int xr = X[2] + muldiv(X[3] - X[2], py - Y[2], Y[3] - Y[2]);
    return calLogX[1] + muldiv(calLogX[2] - calLogX[1], px - xl, xr - xl);
}

// Mirrors ADC2X. It finds the raw y of the top edge at this raw x from corners 1 and 2, and of the
// bottom edge from corners 4 and 3. It then maps py between yt and yb onto calLogY[1] to
// calLogY[4].
int ADC2Y(int px, int py)
{
    const int32_t *X = calPhyX, *Y = calPhyY;
    int yt = Y[1] + muldiv(Y[2] - Y[1], px - X[1], X[2] - X[1]);
    int yb = Y[4] + muldiv(Y[3] - Y[4], px - X[4], X[3] - X[4]);
    return calLogY[1] + muldiv(calLogY[4] - calLogY[1], py - yt, yb - yt);
}

void KM_GetLocation(int* x, int* y)
{
    // Null outputs return without writing anything. Otherwise both outputs stay -1 unless the
    // sampler reports a press.
    if (!x || !y)
        return;
    *x = -1;
    *y = -1;
    int pressed, sx, sy;
    KM_Touch_Get_State(&pressed, &sx, &sy);
    if (pressed) {
        *x = ADC2X(sx, sy);
        *y = ADC2Y(sx, sy);
    }
}

// ---------------------------------------------------------------- screens

static void wait_ms(uint32_t ms)
{
    // Blocks the whole loop, so nothing else is serviced while a calibration screen waits.
    KM_Delay(ms);
}

static int touched(void)
{
    int p;
    // Only the pressed flag is wanted, so no coordinate outputs are passed.
    KM_Touch_Get_State(&p, 0, 0);
    return p;
}

// Waits up to ms for the finger to lift, polling every 100 ms.
static int wait_for_lift(uint32_t ms)
{
    // This overwrites the shared gpTimer countdown, so a caller's own countdown is lost. Returns 1
    // as soon as the finger is up. After the timeout, a last check decides the result, so the wait
    // can run up to 100 ms past ms.
    gpTimer = ms;
    while (gpTimer) {
        if (!touched())
            return 1;
        wait_ms(CAL_LIFT_POLL_MS);
    }
    return !touched();
}

static void draw_target(int x, int y)
{
    // A circle of radius 10 with crosshair arms reaching 4 px past it.
    GUI_DrawCircle(x, y, CAL_TARGET_R);
    GUI_DrawLine(x - CAL_TARGET_R - 4, y, x + CAL_TARGET_R + 4, y);
    GUI_DrawLine(x, y - CAL_TARGET_R - 4, x, y + CAL_TARGET_R + 4);
}

static void label_at(const char* text, int rightSide, int x, int y)
{
    GUI_SetFont(&GUI_Font16B_1);
    GUI_SetTextAlign(rightSide ? GUI_TA_RIGHT : GUI_TA_LEFT);
    // Labels are set 20 px away from the target, on its left for right-side targets so that
    // right-aligned text ends short of them. Left alignment is restored afterwards for the rest of
    // the drawing.
    GUI_DispStringAt(text, rightSide ? x - 20 : x + 20, y - 10);
    GUI_SetTextAlign(GUI_TA_LEFT);
}

static void show_seconds(int rightSide, int x, int y, uint32_t ms)
{
    char t[16];
    // Remaining time is rounded up to whole seconds: 1 ms and 1000 ms both show 1, and 1001 ms
    // shows 2. The two-character field keeps the label the same width as the count drops below 10.
    snprintf(t, sizeof t, "%2u ", (unsigned)((ms + 999) / 1000));
    label_at(t, rightSide, x, y + 20);
}

int getCalPoint(int rightSide, short x, short y, short* rawX, short* rawY)
{
    // tcTimeout is in seconds. The same full timeout applies first to the press and then again to
    // the lift.
    const uint32_t timeout = eepromData.tcTimeout * 1000u;
    draw_target(x, y);
    label_at("Press here", rightSide, x, y);
    int polls = 0;
    int32_t sumX = 0, sumY = 0;
    gpTimer = timeout;
    // Only polls that see a press are counted, and they need not be consecutive: a brief lift
    // between them still lets the point complete. The three readings are averaged.
    while (gpTimer && polls < CAL_PRESSED_POLLS) {
        int p, sx, sy;
        KM_Touch_Get_State(&p, &sx, &sy);
        if (p) {
            sumX += sx;
            sumY += sy;
            ++polls;
        }
        show_seconds(rightSide, x, y, gpTimer);
        wait_ms(CAL_POLL_MS);
    }
    // On timeout the outputs are left unwritten and 0 is returned.
    if (polls < CAL_PRESSED_POLLS) {
        GUI_Clear();
        return 0;
    }
    KM_Beep(CAL_BEEP_MS);
    *rawX = (short)(sumX / CAL_PRESSED_POLLS);
    *rawY = (short)(sumY / CAL_PRESSED_POLLS);
    GUI_Clear();
    label_at("OK", rightSide, x, y);
    // The point is already stored. Failing to lift within the timeout still returns 0, which makes
    // doCalibration give up.
    int lifted = wait_for_lift(timeout);
    GUI_Clear();
    return lifted;
}

int doVerify(int x, int y, int n, int timeout)
{
    char num[4];
    // num holds at most three digits. n must be 1 to 4, because it also indexes prMin and prMax.
    snprintf(num, sizeof num, "%d", n);
    GUI_DrawCircle(x, y, CAL_TARGET_R);
    GUI_SetFont(&GUI_Font16B_1);
    GUI_SetTextAlign(GUI_TA_HCENTER | GUI_TA_VCENTER);
    GUI_DispStringAt(num, x, y);
    GUI_SetTextAlign(GUI_TA_LEFT);
    gpTimer = (uint32_t)timeout * 1000u;
    while (gpTimer) {
        int px, py;
        // Uses the mapping just installed, so each dot drawn shows where the new calibration puts
        // the finger.
        KM_GetLocation(&px, &py);
        if (px != -1) {
            GUI_DrawPoint(px, py);
            // Any touch, even off target, restarts the countdown. The screen ends only on a hit or
            // after timeout seconds without a touch.
            gpTimer = (uint32_t)timeout * 1000u;
            int dx = px - x, dy = py - y;
            if (dx <= CAL_VERIFY_SLACK && dx >= -CAL_VERIFY_SLACK && dy <= CAL_VERIFY_SLACK &&
                dy >= -CAL_VERIFY_SLACK) {
                // Pressure is recorded only for the hitting touch. Misses leave the entries from
                // earlier runs in place.
                prMin[n - 1] = (int32_t)pMin;
                prMax[n - 1] = (int32_t)pMax;
                KM_Beep(CAL_BEEP_MS);
                return 1;
            }
        }
        wait_ms(10);
    }
    return 0;
}

static void centred(const char* text, int y)
{
    GUI_SetTextAlign(GUI_TA_HCENTER);
    GUI_DispStringAt(text, CAL_TEXT_X, y);
    GUI_SetTextAlign(GUI_TA_LEFT);
}

// A line to the host (":" text CR) that also goes on the screen.
static void report_line(char* line)
{
    // The line must start with ':' and end with one CR. The host gets it whole; the screen gets it
    // from after the colon, with the CR turned into a newline.
    txString(line);
    line[strlen(line) - 1] = '\n';
    GUI_DispString(line + 1);
}

// A pressure fault of the check points, to the host and on the screen:
// "LESS" or "MORE", then the four pressures measured and the limit they
// passed.
static void report_pressure(const char* than, const char* which, const int32_t* measured, int limit)
{
    // Each message is built in one buffer and sent both to the host and to the screen.
    char line[OUT_BUFFER_SIZE];
    snprintf(line, sizeof line, ":*** CAL PRESSURE %s THAN CURRENT LIMIT ***\r", than);
    report_line(line);
    snprintf(line, sizeof line, ":Measured Pressure %s = %d %d %d %d; limit %d\r", which, (int)measured[0],
             (int)measured[1], (int)measured[2], (int)measured[3], limit);
    report_line(line);
}

// The pressure check of the calibration: 1 when the check points were all
// pressed inside the pressure window.
static int pressure_ok(void)
{
    const EepromRecord& e = eepromData;
    int low = 0, high = 0;
    // A fault is low if any circle's minimum fell below tplo, and high if any maximum rose above
    // tphi. Both can be reported.
    for (int i = 0; i < 4; ++i) {
        if (prMin[i] < (int32_t)e.tplo)
            low = 1;
        if (prMax[i] > (int32_t)e.tphi)
            high = 1;
    }
    if (!low && !high)
        return 1;
    GUI_Clear();
    GUI_SetFont(&GUI_FontMono10AA4);
    GUI_DispStringAt("TouchMode P (pressure) fault: \n\n", 0, 0);
    if (low)
        report_pressure("LESS", "Min", prMin, e.tplo);
    if (high)
        report_pressure("MORE", "Max", prMax, e.tphi);
    GUI_DispString("\nTouch display to continue...");
    // After the report, waits for a touch and then a lift, each bounded by tcTimeout, and returns
    // 0.
    gpTimer = eepromData.tcTimeout * 1000u;
    while (gpTimer && !touched())
        wait_ms(CAL_POLL_MS);
    wait_for_lift(eepromData.tcTimeout * 1000u);
    return 0;
}

// Ends an abandoned calibration: the stored calibration and the settings
// the screens changed are in force again.
static void abandon(uint8_t oldSwap, uint8_t oldMode)
{
    // Restores touchSwap, which the swap decision may already have changed, and reloads the stored
    // calibration over the defaults doCalibration installed.
    calibratingTouch = 0;
    eepromData.touchSwap = oldSwap;
    eepromData.touchMode = oldMode;
    KM_Touch_Calibrate_from_EEPROM();
    GUI_Clear();
}

// Measures five points in the unswapped raw order and decides the axis swap. It then proves the
// new mapping on the four corners, optionally checks pressure, and saves the result to EEPROM. Any
// timeout restores the previous calibration and settings.
void doCalibration(void)
{
    int16_t tx[5], ty[5];
    for (int i = 0; i < 5; ++i) {
        // The targets follow the drawing origin, and the calibration is built from these shifted
        // screen points.
        tx[i] = (int16_t)(defLogX[i] + Origin_X);
        ty[i] = (int16_t)(defLogY[i] + Origin_Y);
    }
    GUI_SetTextMode(0);
    GUI_SetPenSize(2);
    // The defaults are in force until the measured points replace them.
    KM_Touch_Calibrate_Default();
    const uint8_t oldMode = eepromData.touchMode;
    const uint8_t oldSwap = eepromData.touchSwap;
    // touchMode is cleared while the screens run. It is put back at the save or by abandon.
    eepromData.touchMode = 0;

    GUI_Clear();
    GUI_SetFont(&GUI_Font16B_1);
    // The 5 s grace for an existing finger applies only when the screen is already touched at the
    // start.
    if (touched()) {
        centred("PLEASE REMOVE FINGER\nSO CALIBRATION CAN START", CAL_TEXT_Y);
        if (!wait_for_lift(5000)) {
            GUI_Clear();
            centred("ERROR - SENSOR BEING TOUCHED\nBEFORE CALIBRATION CAN START", CAL_TEXT_Y);
            wait_ms(2000);
            abandon(oldSwap, oldMode);
            return;
        }
        GUI_Clear();
    }
    centred("CALIBRATING TOUCH SCREEN", CAL_TEXT_Y);
    // While this is set, the sampler publishes raw points unswapped with a 10 ms hold-off, so A
    // and B are the converter's own order.
    calibratingTouch = 1;
    int16_t A[5], B[5];
    // The top-right and bottom-right targets (indices 2 and 3) get their labels on their left.
    static const uint8_t kRightSide[5] = {0, 0, 1, 1, 0};
    for (int i = 0; i < 5; ++i) {
        short ax, by;
        if (!getCalPoint(kRightSide[i], tx[i], ty[i], &ax, &by)) {
            abandon(oldSwap, oldMode);
            return;
        }
        A[i] = ax;
        B[i] = by;
    }
    // Whichever raw channel changes more from bottom-right to bottom-left than from bottom-right
    // to top-right follows screen x. For example, A3=150, A4=850 and A2=150 give 700 > 0, so there
    // is no swap. A tie picks the swap.
    int d43 = A[4] - A[3], d23 = A[2] - A[3];
    if ((d43 < 0 ? -d43 : d43) > (d23 < 0 ? -d23 : d23)) {
        eepromData.touchSwap = 0;
    } else {
        // Swapping A and B leaves A as the x-following reading, which is what ADC2X expects in
        // calPhyX.
        eepromData.touchSwap = 1;
        for (int i = 0; i < 5; ++i) {
            int16_t t = A[i];
            A[i] = B[i];
            B[i] = t;
        }
    }
    KM_Touch_Calibrate(tx, ty, A, B);
    // From here the sampler applies touchSwap again, so its points come in the same order as A and
    // B.
    calibratingTouch = 0;

    GUI_Clear();
    GUI_SetFont(&GUI_Font16B_1);
    centred("Touch anywhere to see alignment", CAL_TEXT_Y);
    centred("Then, touch circles 1 - 4", CAL_TEXT_Y + 36);
    centred("to save new calibration", CAL_TEXT_Y + 52);
    for (int n = 1; n <= 4; ++n)
        if (!doVerify(tx[n], ty[n], n, eepromData.tcTimeout)) {
            abandon(oldSwap, oldMode);
            return;
        }
    // The pressure check runs only when P was set in the mode in force before calibration. It only
    // reports; the save below follows either way.
    if (oldMode & TOUCH_MODE_P)
        pressure_ok();

    // The user's mode goes back before the save, so the stored record keeps it along with the new
    // touchSwap.
    eepromData.touchMode = oldMode;
    memcpy(eepromData.calX, tx, sizeof tx);
    memcpy(eepromData.calRawX, A, sizeof A);
    memcpy(eepromData.calY, ty, sizeof ty);
    memcpy(eepromData.calRawY, B, sizeof B);
    KM_EEPROM_Save();
    // Reloading passes the saved values through the same int16 path used at start-up.
    KM_Touch_Calibrate_from_EEPROM();
    GUI_Clear();
    GUI_SetFont(&GUI_Font16B_1);
    centred("NEW CALIBRATION SAVED", CAL_TEXT_Y);
    wait_ms(1000);
    // With touch debugging on, pressures and the five calibration pairs go to the host after a
    // touch, and the screen waits for a lift.
    if (debug_touch) {
        pout("Pressure Min = %d %d %d %d\r", (int)prMin[0], (int)prMin[1], (int)prMin[2], (int)prMin[3]);
        pout("Pressure Max = %d %d %d %d\r", (int)prMax[0], (int)prMax[1], (int)prMax[2], (int)prMax[3]);
        centred("Please touch display to continue...", CAL_TEXT_Y + 36);
        gpTimer = eepromData.tcTimeout * 1000u;
        while (gpTimer && !touched())
            wait_ms(CAL_POLL_MS);
        pout("Calibrate info\r[#]:   ax   ay  axP  ayP\r");
        for (int i = 0; i < 5; ++i)
            pout("[%1d]:  %3d  %3d  %3d  %3d\r", i, (int)calLogX[i], (int)calLogY[i], (int)calPhyX[i],
                 (int)calPhyY[i]);
        wait_for_lift(eepromData.tcTimeout * 1000u);
    }
    GUI_Clear();
}

// ---------------------------------------------------------------- commands

int cmdTouchCalibrate(void)
{
    doCalibration();
    return CMD_OK;
}

int cmdGetCalPoint(char* cmd)
{
    int x, y;
    if (KM_sscanf(cmd, "*gcp %d %d", &x, &y) != 2) {
        txString(":err - syntax\r");
        return CMD_FAIL;
    }
    short rx, ry;
    // x > 70 puts the label on the left of the target. calibratingTouch is not set, so the raw
    // order follows touchSwap. x and y are not range-checked.
    if (!getCalPoint(x > 70, (short)x, (short)y, &rx, &ry))
        return CMD_FAIL;
    pout(":   LogX:%d, LogY:%d, PhyX:%d, PhyY:%d\r", x, y, rx, ry);
    return CMD_OK;
}
