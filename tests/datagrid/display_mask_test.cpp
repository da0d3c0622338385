// What a formatted column shows of its cells: the display mask's date-time and number
// patterns with the locale's own dates, times and separators.
#include "datagrid/tndatagrid.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace velna::datagrid;

namespace {

struct Shown {
    const char* locale;
    const char* mask;
    const char* cell;
    const char* shown;
};

void ExpectShown(TColumnFormat format, const Shown* begin, const Shown* end) {
    TNDataGrid grid;
    grid.Columns()[1].SetFormat(format);
    for (const Shown* c = begin; c != end; ++c) {
        QLocale::setDefault(QLocale(c->locale));
        grid.Columns()[1].SetDisplayMask(c->mask);
        grid.SetCells(1, 1, c->cell);
        EXPECT_EQ(grid.DisplayText(1, 1).toStdString(), c->shown)
            << c->locale << " " << c->mask << " " << c->cell;
    }
    QLocale::setDefault(QLocale::c());
}

} // namespace

// ddddd and dddddd are the short and long date, c the short date and the long time (no time
// at midnight), t and tt the short and long time; '/' and ':' the locale's separators.
TEST(DisplayMask, dateTimePatternsShowTheLocalesDatesTimesAndSeparators) {
    const Shown cases[] = {
        {"en_US", "ddddd", "2026-12-16T14:05:09", "12/16/2026"},
        {"de_DE", "ddddd", "2026-12-16T14:05:09", "16.12.2026"},
        {"en_US", "dddddd", "2026-12-16T14:05:09", "Wednesday, December 16, 2026"},
        {"de_DE", "dddddd", "2026-12-16T14:05:09", "Mittwoch, 16. Dezember 2026"},
        {"en_US", "c", "2026-12-16T14:05:09", "12/16/2026 2:05:09 PM"},
        {"de_DE", "c", "2026-12-16T14:05:09", "16.12.2026 14:05:09"},
        {"de_DE", "c", "2026-12-16", "16.12.2026"},
        {"en_US", "t", "2026-12-16T14:05:09", "2:05 PM"},
        {"en_US", "tt", "2026-12-16T14:05:09", "2:05:09 PM"},
        {"de_DE", "t", "2026-12-16T14:05:09", "14:05"},
        {"de_DE", "tt", "2026-12-16T14:05:09", "14:05:09"},
        {"de_DE", "dd/mm/yyyy hh:nn", "2026-12-16T14:05:09", "16.12.2026 14:05"},
        {"fi_FI", "hh:nn:ss", "2026-12-16T14:05:09", "14.05.09"},
        {"en_US", "yyyy-mm-dd \"at\" t", "12/16/2026", "2026-12-16 at 12:00 AM"},
        {"en_US", "dddd d mmm", "2026-12-16T14:05:09", "Wednesday 16 Dec"},
        {"de_DE", "yyyy-mm-dd", "3.5.4", "2004-05-03"},
    };
    ExpectShown(cfDate, std::begin(cases), std::end(cases));
}

// E+ and E- (or e+ and e-) make a number pattern scientific: the digits before the point
// are the mantissa's whole digits, the zeros after the E the exponent's least digits; E+
// always signs the exponent, E- only when it is negative.
TEST(DisplayMask, scientificNumberPatternsShowAMantissaAndAnExponent) {
    const Shown cases[] = {
        {"en_US", "0.0E+00", "12345", "1.2E+04"},
        {"de_DE", "0.0E+00", "12345", "1,2E+04"},
        {"en_US", "0.00E-00", "0.000123", "1.23E-04"},
        {"en_US", "0.00E-0", "12345", "1.23E4"},
        {"en_US", "00.0E+0", "12345", "12.3E+3"},
        {"en_US", "0.0E+00", "-12345", "-1.2E+04"},
        {"en_US", "0.0E+00", "0", "0.0E+00"},
        {"en_US", "0.00e+00", "9.999", "1.00e+01"},
        {"en_US", "0.##E+00", "1.5", "1.5E+00"},
        {"en_US", "0.0E+00 \"V\"", "12345", "1.2E+04 V"},
        {"en_US", "0.00", "12.5", "12.50"},
        {"en_US", "0E", "12", "12E"},
    };
    ExpectShown(cfNumber, std::begin(cases), std::end(cases));
}
