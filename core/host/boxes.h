#pragma once
// Message boxes. Every box of the program is one of these kinds; the Qt side turns a kind into
// its box in one place.

#include <string_view>

namespace velna {

enum class BoxKind {
    None,        // nothing to show
    Plain,       // box with OK, titled with the application's title
    Box,         // box with OK and the system's default title
    Warning,     // warning dialog with OK, titled "Warning"
    Information, // information dialog with OK
    Titled,      // box with OK, no icon, titled with the given title
    Error,       // the application's error box (a platform error's own text)
};

class Boxes {
public:
    virtual ~Boxes() = default;

    // Modal; returns when the user has closed it. `title` is used by BoxKind::Titled only.
    virtual void showBox(BoxKind kind, std::string_view text, std::string_view title = {}) = 0;
    // OK/Cancel question with a title of its own; true when the user chose OK.
    virtual bool askOkCancel(std::string_view title, std::string_view text) = 0;
};

} // namespace velna
