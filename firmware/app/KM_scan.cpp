/*
 * Parses numbers by hand for command lines, with a small sscanf. KM_ReadNumber does the core work:
 * an optional sign, an optional 0x prefix and digits, all within an optional width. It keeps the
 * magnitude apart from the sign, and as_signed and as_unsigned clamp the magnitude to the int32 or
 * uint32 range. KM_strtol, KM_strtoul and KM_atoi wrap it in strtol style. KM_sscanf walks the
 * format, matching blanks and literal characters, hands %d %i %u %x %X %o to KM_ReadNumber and
 * handles %s %c %n itself.
 */
#include "app/KM_scan.h"

#include <stdarg.h>

static int is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int KM_DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // 99 is above every base up to 36, so a character that is not a letter or digit never counts
    // as a digit.
    return 99;
}

int KM_ReadNumber(const char* s, int width, int base, const char** end, KM_Number* n)
{
    const char* p = s;
    // A width of 0 means no limit, and a null limit lets room() always pass.
    const char* limit = width > 0 ? s + width : 0;
    auto room = [&](int k) { return !limit || p + k <= limit; };
    n->magnitude = 0;
    n->negative = 0;
    if (room(1) && (*p == '+' || *p == '-')) {
        n->negative = *p == '-';
        ++p;
    }
    // 0x is taken only when a hex digit follows within the width. For "0xg" the base becomes 8,
    // and the read gives 0 and stops at the x.
    if ((base == 0 || base == 16) && room(2) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        room(3) && KM_DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // With base 0 a leading 0 means octal: "017" gives 15.
        base = room(1) && *p == '0' ? 8 : 10;
    }
    const char* digits = p;
    while (room(1) && KM_DigitValue(*p) < base) {
        // Once the magnitude passes 32 bits it is no longer multiplied, so it stays above that
        // range for clamping, while later digits are still consumed.
        if (n->magnitude <= 0xFFFFFFFFull)
            n->magnitude = n->magnitude * (unsigned)base + (unsigned)KM_DigitValue(*p);
        ++p;
    }
    *end = p;
    return p > digits;
}

static int32_t as_signed(const KM_Number& n)
{
    // "-2147483648" gives INT32_MIN, and larger negatives clamp to it.
    if (n.negative)
        return n.magnitude >= 0x80000000ull ? INT32_MIN : -(int32_t)n.magnitude;
    return n.magnitude > 0x7FFFFFFFull ? INT32_MAX : (int32_t)n.magnitude;
}

static uint32_t as_unsigned(const KM_Number& n)
{
    if (n.magnitude > 0xFFFFFFFFull)
        return UINT32_MAX;
    // A negative value wraps as strtoul's does: "-1" gives 0xFFFFFFFF.
    return n.negative ? 0u - (uint32_t)n.magnitude : (uint32_t)n.magnitude;
}

// strtol's part: white space, then the number; no number leaves *end at s.
static int parse(const char* s, char** end, int base, KM_Number* n)
{
    const char* p = s;
    while (is_space(*p))
        ++p;
    const char* stop;
    const int ok = KM_ReadNumber(p, 0, base, &stop, n);
    if (end)
        *end = (char*)(ok ? stop : s);
    return ok;
}

int32_t KM_strtol(const char* s, char** end, int base)
{
    KM_Number n;
    return parse(s, end, base, &n) ? as_signed(n) : 0;
}

uint32_t KM_strtoul(const char* s, char** end, int base)
{
    KM_Number n;
    return parse(s, end, base, &n) ? as_unsigned(n) : 0;
}

int32_t KM_atoi(const char* s)
{
    return KM_strtol(s, 0, 10);
}

int KM_sscanf(const char* text, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const char* in = text;
    int assigned = 0;
    int failed_input = 0;
    for (const char* f = format; *f; ++f) {
        if (is_space(*f)) {
            while (is_space(*in))
                ++in;
            continue;
        }
        // A literal character, or "%%", which skips blanks and then matches '%'.
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') {
                ++f;
                while (is_space(*in))
                    ++in;
            }
            // Input that ends before a literal counts as input failure, while a mismatch only
            // stops the scan.
            if (!*in) {
                failed_input = 1;
                break;
            }
            if (*in != *f)
                break;
            ++in;
            continue;
        }
        ++f;
        const int suppress = *f == '*';
        if (suppress)
            ++f;
        int width = 0;
        while (*f >= '0' && *f <= '9')
            width = width * 10 + (*f++ - '0');
        const char conv = *f;
        if (conv == 'n') {
            if (!suppress)
                *va_arg(ap, int*) = (int)(in - text);
            continue;
        }
        // %c takes blanks as data. Every other conversion skips blanks first.
        if (conv != 'c')
            while (is_space(*in))
                ++in;
        if (!*in) {
            failed_input = 1;
            break;
        }
        if (conv == 's' || conv == 'c') {
            // %c reads one character when no width is given, and %s without a width is unbounded.
            const int n = conv == 'c' && width == 0 ? 1 : width;
            char* out = suppress ? 0 : va_arg(ap, char*);
            int k = 0;
            while (in[k] && (n == 0 || k < n) && (conv == 'c' || !is_space(in[k]))) {
                if (out)
                    out[k] = in[k];
                ++k;
            }
            // %c must get all of its width, or the scan fails.
            if (conv == 'c' && k < n) {
                failed_input = 1;
                break;
            }
            if (out && conv == 's')
                out[k] = 0;
            in += k;
        } else {
            int base;
            switch (conv) {
            case 'd':
            case 'u': base = 10; break;
            case 'i': base = 0; break;
            case 'x':
            case 'X': base = 16; break;
            case 'o': base = 8; break;
            default: va_end(ap); return assigned;  // not a conversion the commands use
            }
            KM_Number n;
            const char* end;
            // No digits stops the scan, and the count so far is returned.
            if (!KM_ReadNumber(in, width, base, &end, &n))
                break;
            in = end;
            if (!suppress) {
                if (conv == 'd' || conv == 'i')
                    *va_arg(ap, int*) = as_signed(n);
                else
                    *va_arg(ap, unsigned*) = as_unsigned(n);
            }
        }
        // %n and suppressed conversions are not counted.
        if (!suppress)
            ++assigned;
    }
    va_end(ap);
    // -1 only when nothing was assigned and the input ran out: "xmc" against "xmc %x %d" gives -1.
    return assigned == 0 && failed_input ? -1 : assigned;
}
