/*
 * Starts the controller and runs its endless service loop. KM_main loads EEPROM settings, brings
 * up serial ports, peripherals and the panel, and hands over to GUIDEMO_main. GUIDEMO_main shows
 * the splash, calibrates touch if a finger is down at power-up, runs start-up macros or the
 * banner, then calls mainLoopPass for ever. Each pass polls the card, touch, animations, GIF,
 * auxiliary input, queued macros, the command watchdog and host lines. It then either waits or
 * idles, depending on whether anything was done. Received lines pass through myBuf, expBuf and
 * locBuf in turn before parse_command sees them.
 */
#include "app/Main.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/KM_agif.h"
#include "app/KM_animation.h"
#include "app/KM_beep.h"
#include "app/KM_bitmaps.h"
#include "app/KM_chart.h"
#include "app/KM_scan.h"
#include "app/crc16.h"
#include "app/KM_com.h"
#include "app/KM_expand.h"
#include "app/KM_fonts.h"
#include "app/KM_macros.h"
#include "app/KM_meter.h"
#include "app/KM_reply.h"
#include "app/KM_ScrollTB.h"
#include "app/KM_slider.h"
#include "app/KM_timer.h"
#include "app/KM_touch.h"
#include "app/command.h"
#include "app/parse_command.h"
#include "board/KM_visibility.h"
#include "board/bootio.h"
#include "board/hw.h"
#include "board/lcd_driver.h"
#include "config/build_config.h"
#include "graphics/GUI.h"
#include "storage/KM_config.h"
#include "storage/KM_eeprom.h"
#include "storage/KM_extmem.h"
#include "storage/sdcard.h"

// Raw received line. forward_aux_input also reuses it for auxiliary input.
char myBuf[LINE_BUF];
// Line after variable expansion.
char expBuf[LINE_BUF];
// Line after math processing; text commands reach the dispatcher from here.
char locBuf[LINE_BUF];
// Once set, a rerun of GUIDEMO_main leaves the screen alone and skips both the splash and the
// banner.
uint8_t splashShown;
// Bit 0 reports the start of each queued macro and bit 1 its end.
uint8_t macroNotify;
// Macro reports go out as two bytes instead of text.
uint8_t binaryResponses;
// While non-zero, the busy light leaves the LED alone.
int32_t userLedState;
// Held at 1 while a watchdog macro runs.
int32_t ignoreTouch;
// Mirrors the GUI left border, so GUIDEMO_GetTextBorder can report it.
int32_t text_border;
int mx21;
CommWatchDog commWatchDog;

#define CR '\r'

// ---------------------------------------------------------------- start-up

void KM_main(void)
{
    mx21 = 1;
    // EEPROM settings are loaded first because serial setup and the mainPort choice below read
    // eepromData.
    KM_EEPROM_LoadAndFix();
    KM_COM_Init0();
    KM_COM_Init1();
    KM_EEPROM_Init();
    Init_485mode();
    if (eepromData.mainPort == 1) {
        mainIsUart0 = 0;
        makeUart1Main();
    }
    KM_led_init();
    KM_BeepInit();
    KM_Touch_Init();
    KM_Chart_Init();
    KM_LevelBar_Init();
    KM_Slider_Init();
    KM_Macros_Init();
    GUI_Init();
    KM_Panel_Power(1);
    // The panel is powered and allowed to settle before its signals are driven.
    KM_Delay(PANEL_POWERUP_DELAY_MS);
    KM_External_Inverter_Off();
    LCD_sigs_active();
    KM_Delay(200);
    KM_Load_ExtMem();
    GUIDEMO_main();
}

void GUI_X_Init(void) {}

int GUIDEMO_SetFont(const char* name)
{
    // current_font changes only when the font is both found and selected; returns 1 then.
    const FontTableEntry* e = KM_FindFont(name);
    // A font that cannot be selected leaves the current one in place.
    if (!e || !KM_SetFont(e, &CmdFont))
        return 0;
    current_font = e;
    return 1;
}

void GUIDEMO_SetTextBorder(int x)
{
    // The GUI border and text_border are set together, so the getter stays in step.
    text_border = x;
    GUI_SetLBorder((int16_t)x);
}

int GUIDEMO_GetTextBorder(void)
{
    return text_border;
}

int GUIDEMO_DrawRect(int style, int x0, int y0, int x1, int y1)
{
    // Styles: 0 is an outline with the current pen, 1 is filled, 2 is dotted, and 3 is an outline
    // with a 1 px pen. Other styles return 0 without drawing.
    if (style < 0 || style > 3)
        return 0;
    // Corners in either order: a fill of reversed corners would draw nothing.
    orderCorners(&x0, &y0, &x1, &y1);
    if (style == 1) {
        GUI_FillRect(x0, y0, x1, y1);
        return 1;
    }
    if (style == 2) {
        // Dots fall on every other pixel, for example x = 0, 2, 4 for corners x0=0 and x1=5.
        for (int x = x0; x < x1; x += 2) {
            GUI_DrawPixel(x, y0);
            GUI_DrawPixel(x, y1);
        }
        for (int y = y0; y < y1; y += 2) {
            GUI_DrawPixel(x0, y);
            GUI_DrawPixel(x1, y);
        }
        return 1;
    }
    const GUI_Point corners[4] = {
        {(int16_t)x0, (int16_t)y0}, {(int16_t)x1, (int16_t)y0}, {(int16_t)x1, (int16_t)y1}, {(int16_t)x0, (int16_t)y1}};
    // The pen size returned is kept so the user's pen can be restored after the style 3 outline.
    uint8_t pen = style == 3 ? GUI_SetPenSize(1) : 0;
    GUI_DrawPolygon(corners, 4, 0, 0);
    if (style == 3)
        GUI_SetPenSize(pen);
    return 1;
}

void GUIDEMO_Clear(int bitmap)
{
    // Resets every widget table and the hotspots, and puts the origin back to 0,0.
    KM_Touch_HotSpot_Clear();
    KM_Chart_Init();
    KM_LevelBar_Init();
    KM_Slider_Init();
    STB_InitScrollTB_Resources();
    KM_Meter_Init();
    Origin_X = 0;
    Origin_Y = 0;
    // bitmap 0 clears the screen, a positive value draws that stored bitmap at 0,0 without
    // clearing, and a negative value leaves the screen as it is.
    if (bitmap == 0)
        GUI_Clear();
    else if (bitmap > 0)
        KM_DrawBitmap(KM_GetExtBitmap(bitmap), 0, 0);
    GUI_GotoXY(0, 0);
    GUI_SetLBorder(0);
    text_border = 0;
}

void KM_Copy_Version(char* dst)
{
    // "-E" or "-N" marks those boards. "/26" appears only on other boards that have the 26 MHz
    // clock.
    const char* first = is_plus_E() ? "-E" : is_plus_N() ? "-N" : "";
    const char* second = (!is_plus_E() && !is_plus_N() && has_26Mhz()) ? "/26" : "";
    int n = sprintf(dst, "%s%s%s V%d.%d.%d %s ", "VELM5-PLUS", first, second, 1, 5, 8, PANEL_WORD);
    const char* cfg = eepromData.config;
    // The quoted configuration name, at most 32 characters, is added only when the record's magic
    // matches and its first byte is neither 0 nor erased 0xFF.
    if (eepromData.magic == EEPROM_MAGIC && cfg[0] && (uint8_t)cfg[0] != 0xFF) {
        char text[33];
        memcpy(text, cfg, 32);
        text[32] = 0;
        sprintf(dst + n, "\"%s\"", text);
    }
}

// Returns whether a demonstration macro ran.
static int run_startup_macros(int skipped)
{
    // A demonstration macro takes precedence and suppresses the power-on macro. PONMAC runs only
    // for 1 to 254 and only when escape did not skip start-up.
    int demo = KM_Check_Demo();
    if (demo) {
        processMacro(demo, "", 0);
        return 1;
    }
    if (!skipped && eepromData.PONMAC >= 1 && eepromData.PONMAC <= 254)
        processMacro(eepromData.PONMAC, "", 0);
    return 0;
}

static void banner_line(const char* text)
{
    GUI_DispString(text);
    GUI_DispNextLine();
}

static void show_banner(void)
{
    char line[96];
    GUI_SetTextAlign(0);
    GUI_GotoXY(Origin_X, Origin_Y);
    GUIDEMO_SetTextBorder(Origin_X);
    GUI_SetLBorder((int16_t)Origin_X);
    GUIDEMO_SetFont("12");
    GUI_GotoXY(Origin_X, Origin_Y + 10);
    strcpy(line, "  ");
    KM_Copy_Version(line + 2);
    banner_line(line);
    banner_line("  Kestrom smart display controller");
    banner_line("  Serial command interface");
    uint32_t rate = mainBaud();
    // The baud rate is split at the thousands, so 115200 shows as "115,200".
    snprintf(line, sizeof line, "  Baud rate = %d,%03d", (int)(rate / 1000), (int)(rate % 1000));
    banner_line(line);
    if (rs485Mode()) {
        // The frame start byte is shown both as hex and as a character.
        snprintf(line, sizeof line, "  RS485 Mode SOF 0x%02X (%c) ADR %02X", eepromData.rs485Start,
                 eepromData.rs485Start, eepromData.rs485Address);
        banner_line(line);
    }
    banner_line("");
}

void GUIDEMO_main(void)
{
    GUI_SetColor(0x000000);
    GUI_SetBkColor(0xFFFFFF);
    // After a splash, the screen is kept (a negative argument) instead of cleared.
    GUIDEMO_Clear(splashShown ? -1 : 0);
    GUIDEMO_SetFont("16");
    GUI_SetTextMode(0);
    GUI_SetDrawMode(0);
    // An escape at start-up skips both the splash and the power-on macro.
    int skipped = checkEscape();
    if (!skipped && eepromData.SPL == EE_ON && !splashShown) {
        if (KM_DrawBitmap(KM_GetExtBitmap(eepromData.SPLbitmap), Origin_X, Origin_Y))
            splashShown = 1;
        else
            GUI_DispStringAt("(invalid splash bitmap)", Origin_X, Origin_Y + 10);
    }
    KM_Delay(16);
    KM_Visibility_Init();
    if (eepromData.autoCal == EE_ON) {
        // Waits 50 ms for a pen. If a finger is down, two beeps announce the calibration, and the
        // screen is cleared afterwards.
        gpTimer = 50;
        while (!GetPenState() && gpTimer)
            hw_idle();
        if (GetPenState()) {
            KM_Beep(50);
            KM_Delay(100);
            KM_Beep(50);
            GUI_Clear();
            GUI_DispStringAt("Touch on power-up detected...starting touch calibrate", Origin_X + 10, Origin_Y + 100);
            GUI_DispStringAt("Release touch to begin calibration", Origin_X + 10, Origin_Y + 150);
            KM_Delay(2000);
            doCalibration();
            GUIDEMO_Clear(0);
        }
    }
    if (ExecState != 3)
        init_animation();
    init_agif();
    int demo = run_startup_macros(skipped);
    // The banner appears only when no splash was shown, no demonstration ran and PONMACnoBanner is
    // not on.
    if (!splashShown && !demo && eepromData.PONMACnoBanner != EE_ON)
        show_banner();
    // The start-up screen is out of the cache before the host hears the
    // prompt, as a command's drawing is.
    LCD_FlushFrameBuffer();
    if (!rs485Mode())
        txString(">\r");
    // An erased demoMacro byte becomes 1.
    if (eepromData.demoMacro == 0xFF)
        eepromData.demoMacro = 1;
    SaveState(&GDIState[0]);
    for (;;)
        mainLoopPass();
}

// ---------------------------------------------------------------- main loop

static void busy_light(int on)
{
    // The LED shows activity only while the user has not set it.
    if (userLedState == 0)
        Led(on);
}

static void reply(int result)
{
    // "!" means failure, "#" a line error, nothing is sent for a command that replied itself, and
    // ">" is sent for anything else.
    const char* r = result == CMD_FAIL ? "!\r" : result == CMD_LINE_ERROR ? "#\r" : result == CMD_REPLIED ? 0 : ">\r";
    if (!rs485Mode()) {
        if (r)
            txString(r);
        return;
    }
    // In RS-485 mode the saved reply goes out first. The ">" is dropped when an early ">" was
    // already sent for a macro, and stringSent is then cleared for the next line.
    if (anythingToTx())
        txSavedBuf();
    if (r && !(stringSent && strcmp(r, ">\r") == 0))
        txString(r);
    stringSent = 0;
}

static int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char)tolower((unsigned char)c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A '~' line carries the CRC-16 of the rest of the line (CR included) as
// four hex digits; returns the command, or 0 when the check fails.
static char* crc_checked(char* line)
{
    // The line must be longer than "~HHHH". Parsing stops at the first non-hex digit, leaving a
    // shorter value that is compared anyway. For example, "~1A2Bxyz\r" checks 0x1A2B against the
    // CRC of "xyz\r".
    size_t len = strlen(line);
    if (len <= 5)
        return 0;
    unsigned v = 0;
    for (int i = 1; i < 5; ++i) {
        int d = hexval(line[i]);
        if (d < 0)
            break;
        v = v * 16 + (unsigned)d;
    }
    if ((v & 0xFFFF) != CalcCRC((const uint8_t*)line + 5, (uint32_t)(len - 5)))
        return 0;
    return line + 5;
}

static int is_macro_command(const char* cmd)
{
    // Matches text "m" followed by a digit or blank, or the binary lead 0x82 followed by 'M' and
    // at least one more byte.
    if (cmd[0] == 'm' && (isdigit((unsigned char)cmd[1]) || isspace((unsigned char)cmd[1])))
        return 1;
    return (uint8_t)cmd[0] == 0x82 && cmd[1] == 'M' && cmd[2] != 0;
}

static int literal_text_command(const char* cmd)
{
    // Text output commands keep their text exactly as sent: variables and math in it are not
    // expanded.
    return !strncmp(cmd, "tu", 2) || !strncmp(cmd, "ts", 2) || !strncmp(cmd, "outs", 4) ||
           !strncmp(cmd, "aouts", 5);
}

static void handle_line(void)
{
    // When checkAbortCmd reports an abort, the receiver is reset and a null command is faked
    // before the line is read.
    if (checkAbortCmd()) {
        rxReset();
        fakeNullCommand();
    }
    rxString(myBuf, LINE_BUF);
    stringSent = 0;
    char* cmd = myBuf;
    if (cmd[0] == '~') {
        cmd = crc_checked(myBuf);
        if (!cmd) {
            // A failed CRC is answered "#" without running anything.
            txString("#\r");
            return;
        }
    }
    // A bare CR is answered after 10 ms with the normal reply.
    if (cmd[0] == CR && cmd[1] == 0) {
        KM_Delay(10);
        reply(CMD_OK);
        return;
    }
    busy_light(1);
    // In RS-485 mode a macro command is acknowledged before it runs, and stringSent keeps reply
    // from sending a second ">".
    if (rs485Mode() && is_macro_command(cmd)) {
        txString(">\r");
        stringSent = 1;
    }
    // A lead byte of 0x80 or more is binary only while binaryEnable is set; 0x80 itself is always
    // treated as text.
    int binary = (uint8_t)cmd[0] >= 0x80 && binaryEnable && (uint8_t)cmd[0] != 0x80;
    if (!binary) {
        // Text: no CR, no leading or trailing blanks, no trailing comment.
        char* cr = strchr(cmd, CR);
        if (cr)
            *cr = 0;
        cmd = skipLeadingWhitespace(cmd);
        killTrailingComment(cmd);
        size_t n = strlen(cmd);
        while (n > 0 && isspace((unsigned char)cmd[n - 1]))
            cmd[--n] = 0;
        // A line that is empty after cleanup, such as a comment only, gets the normal reply.
        if (!cmd[0]) {
            busy_light(0);
            reply(CMD_OK);
            return;
        }
        if (!literal_text_command(cmd)) {
            expandVariables(expBuf, LINE_BUF, cmd, nullArgs);
            processMath(locBuf, LINE_BUF, expBuf);
            cmd = locBuf;
        }
    }
    // Binary commands go to the dispatcher as received: their data may hold
    // any byte, and their length is in the lead byte.
    int result = parse_command(cmd);
    // The picture is out of the cache before the host hears the command is done.
    LCD_FlushFrameBuffer();
    busy_light(0);
    reply(result);
}

static int forward_aux_input(void)
{
    // Forwarding happens only when auxReport is 'Z'. The data goes to the host as "a " plus the
    // line.
    if (eepromData.auxReport != 'Z' || !anyAuxRx())
        return 0;
    getAuxRx(myBuf, LINE_BUF);
    txNotify("a ");
    txNotify(myBuf);
    txNotify("\r");
    return 1;
}

// The start or end of a queued macro: "m%d"/"e%d", or the one-byte forms
// "M"/"E" and the number.
static void report_macro(char kind, int n)
{
    // The kind letter is upper-cased for the binary form and n is cut to one byte. For example,
    // the end of macro 12 is "e12\r" as text, or 'E' followed by 12.
    if (binaryResponses) {
        uint8_t b[2] = {(uint8_t)(kind - 'a' + 'A'), (uint8_t)n};
        txBinary(b, 2);
    } else {
        char note[8];
        snprintf(note, sizeof note, "%c%d\r", kind, n);
        txNotify(note);
    }
}

static int run_queued_macro(void)
{
    int n = pendingMacro();
    if (!n)
        return 0;
    busy_light(1);
    if (macroNotify & 1)
        report_macro('m', n);
    processScheduledMacro();
    if (macroNotify & 2)
        report_macro('e', n);
    busy_light(0);
    return 1;
}

// A pass checks the card, touch, animations, the GIF player, auxiliary input, queued macros, the
// watchdog and host lines, in that order.
void mainLoopPass(void)
{
    // Each step says whether it found something to do: how the pass ends
    // depends on it.
    int did = SDcheckHotplug();
    did |= handle_touch();
    did |= handle_animation();
    did |= handle_agif();
    did |= forward_aux_input();
    did |= run_queued_macro();
    int status = isLineAvail();
    // Any line status, errors included, counts as host activity for the watchdog.
    did |= processCommWatchDog(status != 0);
    // Status 1 is a complete line; 2, 3 and 4 are answered "^", "!" and "?", and any other value
    // "#".
    switch (status) {
    case 0: break;
    case 1: handle_line(); break;
    case 2: txString("^\r"); break;
    case 3: txString("!\r"); break;
    case 4: txString("?\r"); break;
    default: txString("#\r"); break;
    }
    // What touch, animations, the GIF player or a queued macro drew.
    LCD_FlushFrameBuffer();
    // A pass that found nothing to do leaves nothing for the passes after
    // it either, until an interrupt brings something; one that did
    // something may have left work for the next (RS-485 frames for other
    // units are lines too).
    if (did || status || rxGotLine)
        hw_wait();
    else
        hw_idle();
}

// ---------------------------------------------------------------- watchdog

void setupCommWatchDog(int macro, int shortSecs, int longSecs)
{
    // Rearming clears both fired flags and restarts the silence count from now.
    commWatchDog.macro = (uint32_t)macro;
    commWatchDog.shortSecs = (uint32_t)shortSecs;
    commWatchDog.longSecs = (uint32_t)longSecs;
    commWatchDog.flags &= (uint8_t)~(WDT_SHORT_FIRED | WDT_LONG_FIRED);
    commWatchDog.stamp = KM_TimerGetMsCount();
    commWatchDog.flags |= WDT_ARMED;
}

void disableCommWatchDog(void)
{
    commWatchDog.flags &= (uint8_t)~WDT_ARMED;
}

// The macro starts at the given label with no arguments, and ignoreTouch is held for the whole
// run.
static void run_watchdog_label(const char* label)
{
    ignoreTouch = 1;
    processMacro((int)commWatchDog.macro, 0, label);
    ignoreTouch = 0;
}

int processCommWatchDog(int activity)
{
    CommWatchDog& w = commWatchDog;
    if (!(w.flags & WDT_ARMED))
        return 0;
    // Host activity after a silence runs ":st_up" or ":lt_up" for whichever stage had fired, then
    // restarts the silence count.
    if (activity) {
        int ran = 1;
        if (w.flags & WDT_SHORT_FIRED) {
            w.flags &= (uint8_t)~WDT_SHORT_FIRED;
            run_watchdog_label(":st_up");
        } else if (w.flags & WDT_LONG_FIRED) {
            w.flags &= (uint8_t)~WDT_LONG_FIRED;
            run_watchdog_label(":lt_up");
        } else {
            ran = 0;
        }
        w.stamp = KM_TimerGetMsCount();
        return ran;
    }
    // Elapsed whole seconds use unsigned subtraction, so a wrap of the ms counter still gives the
    // right span.
    uint32_t elapsed = (KM_TimerGetMsCount() - w.stamp) / 1000;
    // The long stage is checked first and clears the short flag, so only the ":lt_up" return runs
    // afterwards. For example, with short 5 and long 30, ":st_down" fires at 5 s and ":lt_down" at
    // 30 s. Each stage fires once per silence, and a longSecs of 0 disables the long stage.
    if (w.longSecs && !(w.flags & WDT_LONG_FIRED) && elapsed >= w.longSecs) {
        w.flags &= (uint8_t)~WDT_SHORT_FIRED;
        w.flags |= WDT_LONG_FIRED;
        run_watchdog_label(":lt_down");
        return 1;
    }
    if (!(w.flags & (WDT_LONG_FIRED | WDT_SHORT_FIRED)) && elapsed >= w.shortSecs) {
        w.flags |= WDT_SHORT_FIRED;
        run_watchdog_label(":st_down");
        return 1;
    }
    return 0;
}

// "*comwdt off", or "*comwdt" with a macro (number or name), a short and an
// optional long silence in seconds.
int cmdCommWatchDog(char* cmd)
{
    // Returns CMD_FAIL with a message for a bad macro or bad timeouts.
    if (!strncmp(cmd, "*comwdt off", 11)) {
        disableCommWatchDog();
        return CMD_OK;
    }
    // p points just past "*comwdt".
    char* p = cmd + 7;
    int macro;
    // A blank followed by a digit selects a macro number, which must be 1 to 255 and must exist.
    // Anything else is taken as a macro name of up to 63 characters.
    if (*p == ' ' && isdigit((unsigned char)p[1])) {
        char* end;
        int32_t n = KM_strtol(p + 1, &end, 10);
        if (n < 1 || n > 255 || !KM_GetMacro((int)n)) {
            txString("bad macro index number\r");
            return CMD_FAIL;
        }
        macro = (int)n;
        p = end;
    } else {
        p = skipLeadingWhitespace(p);
        char name[64];
        int len = 0;
        while (p[len] && !isspace((unsigned char)p[len]) && len < 63) {
            name[len] = p[len];
            ++len;
        }
        name[len] = 0;
        p += len;
        formatMacroNameString(name);
        macro = convertStringtoIndexMacro(name);
        if (macro <= 0) {
            txString("bad macro name\r");
            return CMD_FAIL;
        }
    }
    int shortSecs = 0, longSecs = 0;
    int got = KM_sscanf(p, " %d %d", &shortSecs, &longSecs);
    // The short silence must be positive, and an optional long one must exceed it. For example,
    // "*comwdt 3 10 60" is accepted, while "*comwdt 3 10 5" is refused.
    if (got < 1 || shortSecs <= 0 || (got == 2 && longSecs <= shortSecs)) {
        txString("bad or missing timeout arg(s)\r");
        return CMD_FAIL;
    }
    if (got < 2)
        longSecs = 0;
    setupCommWatchDog(macro, shortSecs, longSecs);
    return CMD_OK;
}
