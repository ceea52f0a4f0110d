#pragma once

// Every file the generator puts into the program folder, in one place: the
// generator draws and synthesizes from these rows, and the asset test checks
// the folder against the same rows, so the list cannot drift.

#include <array>
#include <string_view>

namespace zarn::assets {

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

// The console palette. Lettering on a coloured shape is black; lettering
// straight on the black ground carries the colour.
namespace palette {
inline constexpr Rgb Black{0, 0, 0};
inline constexpr Rgb LightBlue{153, 153, 255};
inline constexpr Rgb Cyan{0, 238, 255};
inline constexpr Rgb Red{255, 40, 40};
inline constexpr Rgb DarkBlue{51, 68, 187};
inline constexpr Rgb Orange{255, 153, 0};
inline constexpr Rgb OrangeDim{130, 82, 20};
inline constexpr Rgb Green{0, 230, 0};
inline constexpr Rgb DotOff{110, 26, 26};
inline constexpr Rgb Violet{204, 153, 221};
inline constexpr Rgb DeepViolet{136, 85, 187};
inline constexpr Rgb White{255, 255, 255};
inline constexpr Rgb Yellow{255, 221, 51};
inline constexpr Rgb Pink{255, 119, 187};
inline constexpr Rgb DarkRed{150, 20, 20};
inline constexpr Rgb ButtonRed{225, 70, 70};
inline constexpr Rgb ButtonGreen{85, 235, 85};
inline constexpr Rgb ButtonBlue{120, 130, 255};
inline constexpr Rgb Peach{255, 204, 153};
inline constexpr Rgb Salmon{255, 150, 115};
inline constexpr Rgb Tan{221, 170, 102};
} // namespace palette

// The few shapes the artwork is made of.
enum class Shape {
    EndBar,        // bar with a rounded right end, lettering at its right
    DotLabel,      // dot, then lettering on black (`fill` black) or in a pill
    Pill,          // fully rounded ends, lettering centred
    RoundedSquare, // small corner radius, lettering at the bottom right
    Elbow,         // bar bending down at its left end
    GapBar,        // bar with a black gap that holds the lettering
    GradientBar,   // `fill` to `accent`, rounded ends
    Block,         // flat square, stretched by the forms
    Badge,         // rounded square with one large letter
    MailDisc,      // disc with an "@"
    GlobeDisc,     // disc with a globe
    SegmentBar,    // rounded left end, then short segments in `accent`
    Sidebar,       // stacked blocks with a rounded lower left corner
};

struct BitmapAsset
{
    std::string_view file;
    int width;
    int height;
    Shape shape;
    Rgb fill;   // the shape's body
    Rgb ink;    // the lettering
    Rgb accent; // dot, gradient end, second segment colour
    std::string_view text;
};

// The rows name shapes and palette colours without their prefixes.
namespace rows {
using enum Shape;
using namespace palette;

// file, width, height, shape, fill, ink, accent, lettering
inline constexpr BitmapAsset kRows[] = {
    // Console: the record keepers' buttons, normal and lit.
    {"memobutton_ltblue.bmp", 104, 32, EndBar, LightBlue, Black, {}, "Memo"},
    {"memobutton_cyan.bmp", 104, 32, EndBar, Cyan, Black, {}, "Memo"},
    {"addressbutton_ltblue.bmp", 104, 32, EndBar, LightBlue, Black, {}, "Address"},
    {"addressbutton_cyan.bmp", 104, 32, EndBar, Cyan, Black, {}, "Address"},
    {"todobutton_ltblue.bmp", 104, 32, EndBar, LightBlue, Black, {}, "ToDo List"},
    {"todobutton_cyan.bmp", 104, 32, EndBar, Cyan, Black, {}, "ToDo List"},
    {"logbookbutton_ltblue.bmp", 104, 32, EndBar, LightBlue, Black, {}, "Log Book"},
    {"logbookbutton_cyan.bmp", 104, 32, EndBar, Cyan, Black, {}, "Log Book"},
    // Console: moving data in and out (export, import, backups), under the
    // record keepers.
    {"databutton_ltblue.bmp", 104, 32, EndBar, LightBlue, Black, {}, "Data"},
    {"databutton_cyan.bmp", 104, 32, EndBar, Cyan, Black, {}, "Data"},
    // Console: finding records and the account's own settings, under Data.
    {"searchbutton_ltblue.bmp", 104, 32, EndBar, LightBlue, Black, {}, "Search"},
    {"searchbutton_cyan.bmp", 104, 32, EndBar, Cyan, Black, {}, "Search"},
    {"accountbutton_ltblue.bmp", 104, 32, EndBar, LightBlue, Black, {}, "Account"},
    {"accountbutton_cyan.bmp", 104, 32, EndBar, Cyan, Black, {}, "Account"},
    // Console: syncing contacts and tasks with a server, under Account.
    {"syncbutton_ltblue.bmp", 104, 32, EndBar, LightBlue, Black, {}, "Sync"},
    {"syncbutton_cyan.bmp", 104, 32, EndBar, Cyan, Black, {}, "Sync"},

    // Console: leaving and hiding. Normal is red lettering beside a dark-blue
    // dot; lit puts the lettering into a cyan pill and lights the dot.
    {"logoutbutton_ltblue.bmp", 104, 32, DotLabel, Black, Red, DarkBlue, "Log Out"},
    {"logoutbutton_cyan.bmp", 104, 32, DotLabel, Cyan, Black, Cyan, "Log Out"},
    {"exitbutton_ltblue.bmp", 104, 32, DotLabel, Black, Red, DarkBlue, "Exit ZARN"},
    {"exitbutton_cyan.bmp", 104, 32, DotLabel, Cyan, Black, Cyan, "Exit ZARN"},
    {"minimizebutton.bmp", 104, 32, DotLabel, Black, Red, DarkBlue, "Trayconize"},

    // Console: the three settings. On: green dot, bright lettering; off: dark
    // red dot, dim lettering.
    {"soundtoggle_on.bmp", 208, 32, DotLabel, Black, Orange, Green, "Sound FX Toggle"},
    {"soundtoggle_off.bmp", 208, 32, DotLabel, Black, OrangeDim, DotOff, "Sound FX Toggle"},
    {"anitoggle_on.bmp", 208, 32, DotLabel, Black, Orange, Green, "Animation Toggle"},
    {"anitoggle_off.bmp", 208, 32, DotLabel, Black, OrangeDim, DotOff, "Animation Toggle"},
    {"delconf_on.bmp", 208, 32, DotLabel, Black, Orange, Green, "Delete Confirmation"},
    {"delconf_off.bmp", 208, 32, DotLabel, Black, OrangeDim, DotOff, "Delete Confirmation"},

    // Console: quick launch, decoration and the program's icon.
    {"emailbutton.bmp", 64, 24, Pill, Violet, Black, {}, "E-Mail"},
    {"websitebutton.bmp", 64, 24, Pill, Violet, Black, {}, "Web site"},
    {"bar_bent.bmp", 518, 29, Elbow, DarkBlue, {}, LightBlue, {}},
    {"bar_options.bmp", 518, 42, GapBar, Yellow, Orange, {}, "LCARS Options"},
    {"bar_headings.bmp", 403, 16, GradientBar, Yellow, {}, Pink, {}},
    {"block_red.bmp", 25, 25, Block, DarkRed, {}, {}, {}},
    {"zarn.bmp", 32, 32, Badge, Orange, Black, {}, "Z"},

    // Record keepers: record buttons, normal red and lit green.
    {"sqbutton_red_update.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "UPDATE"},
    {"sqbutton_green_update.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "UPDATE"},
    {"sqbutton_red_clear.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "CLEAR"},
    {"sqbutton_green_clear.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "CLEAR"},
    {"sqbutton_red_delete.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "DELETE"},
    {"sqbutton_green_delete.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "DELETE"},
    {"sqbutton_red_close.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "CLOSE"},
    {"sqbutton_green_close.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "CLOSE"},
    {"sqbutton_red_new.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "NEW"},
    {"sqbutton_green_new.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "NEW"},
    {"sqbutton_red_edit.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "EDIT"},
    {"sqbutton_green_edit.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "EDIT"},
    {"sqbutton_red_undo.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "UNDO"},
    {"sqbutton_green_undo.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "UNDO"},
    {"sqbutton_red_bin.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "BIN"},
    {"sqbutton_green_bin.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "BIN"},
    {"sqbutton_red_restore.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "RESTORE"},
    {"sqbutton_green_restore.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "RESTORE"},
    {"sqbutton_red_empty.bmp", 55, 24, RoundedSquare, ButtonRed, Black, {}, "EMPTY"},
    {"sqbutton_green_empty.bmp", 55, 24, RoundedSquare, ButtonGreen, Black, {}, "EMPTY"},

    // Address book: sort keys, normal blue, lit cyan, selected green.
    {"sqbutton_blue_fname.bmp", 55, 20, RoundedSquare, ButtonBlue, Black, {}, "FNAME"},
    {"sqbutton_cyan_fname.bmp", 55, 20, RoundedSquare, Cyan, Black, {}, "FNAME"},
    {"sqbutton_green_fname.bmp", 55, 20, RoundedSquare, ButtonGreen, Black, {}, "FNAME"},
    {"sqbutton_blue_lname.bmp", 55, 20, RoundedSquare, ButtonBlue, Black, {}, "LNAME"},
    {"sqbutton_cyan_lname.bmp", 55, 20, RoundedSquare, Cyan, Black, {}, "LNAME"},
    {"sqbutton_green_lname.bmp", 55, 20, RoundedSquare, ButtonGreen, Black, {}, "LNAME"},
    {"sqbutton_blue_street.bmp", 55, 20, RoundedSquare, ButtonBlue, Black, {}, "STREET"},
    {"sqbutton_cyan_street.bmp", 55, 20, RoundedSquare, Cyan, Black, {}, "STREET"},
    {"sqbutton_green_street.bmp", 55, 20, RoundedSquare, ButtonGreen, Black, {}, "STREET"},
    {"sqbutton_blue_phone.bmp", 55, 20, RoundedSquare, ButtonBlue, Black, {}, "PHONE"},
    {"sqbutton_cyan_phone.bmp", 55, 20, RoundedSquare, Cyan, Black, {}, "PHONE"},
    {"sqbutton_green_phone.bmp", 55, 20, RoundedSquare, ButtonGreen, Black, {}, "PHONE"},
    {"sqbutton_blue_email.bmp", 55, 20, RoundedSquare, ButtonBlue, Black, {}, "EMAIL"},
    {"sqbutton_cyan_email.bmp", 55, 20, RoundedSquare, Cyan, Black, {}, "EMAIL"},
    {"sqbutton_green_email.bmp", 55, 20, RoundedSquare, ButtonGreen, Black, {}, "EMAIL"},

    // Record keepers: edit-mode buttons, launch buttons and decoration.
    {"sqbutton_ok.bmp", 55, 20, RoundedSquare, Orange, Black, {}, "OK"},
    {"sqbutton_cancel.bmp", 55, 20, RoundedSquare, Peach, Black, {}, "CANCEL"},
    // To-do list: the due date's calendar, the done state and whether done
    // tasks are listed, on the form's 20-pixel bars (toggles green when on).
    {"calbutton.bmp", 32, 20, Pill, Peach, Black, {}, "CAL"},
    {"donetoggle_on.bmp", 48, 20, Pill, ButtonGreen, Black, {}, "DONE"},
    {"donetoggle_off.bmp", 48, 20, Pill, Tan, Black, {}, "DONE"},
    {"hidedone_on.bmp", 112, 20, Pill, ButtonGreen, Black, {}, "HIDE DONE"},
    {"hidedone_off.bmp", 112, 20, Pill, Tan, Black, {}, "HIDE DONE"},
    {"launch_mail.bmp", 16, 16, MailDisc, DeepViolet, White, {}, "@"},
    {"launch_web.bmp", 16, 16, GlobeDisc, DeepViolet, White, {}, {}},
    {"bar_module.bmp", 407, 20, SegmentBar, Orange, {}, Violet, {}},
    {"block_module.bmp", 25, 25, Block, Salmon, {}, {}, {}},

    // Sign-in form.
    {"login_ok.bmp", 50, 20, RoundedSquare, Orange, Black, {}, "SIGN IN"},
    {"login_exit.bmp", 50, 20, RoundedSquare, ButtonRed, Black, {}, "EXIT"},
    {"login_new.bmp", 50, 16, RoundedSquare, LightBlue, Black, {}, "NEW"},
    {"login_remove.bmp", 50, 16, RoundedSquare, Violet, Black, {}, "REMOVE"},
    {"login_password.bmp", 50, 16, RoundedSquare, Peach, Black, {}, "PASSWORD"},
    {"login_topbar.bmp", 295, 15, SegmentBar, Tan, {}, LightBlue, {}},
    {"login_bottombar.bmp", 295, 16, SegmentBar, Tan, {}, Violet, {}},
    {"login_panel.bmp", 55, 89, Sidebar, Tan, {}, Salmon, {}},
};

} // namespace rows

inline constexpr const auto& kBitmaps = rows::kRows;

// The sounds: a few voices, each a short envelope over one or two tones.
enum class Voice {
    Tick,    // very short decaying tone
    Buzz,    // low tone rich in odd harmonics
    Blip,    // short tone with a soft envelope
    TwoTone, // `from`, then `to`, each half the length
    Chime,   // a tone and its fifth, ringing out
    Sweep,   // glide from `from` to `to`
    Warble,  // quick steps between fixed pitches around `from`
};

struct SoundAsset
{
    std::string_view file;
    Voice voice;
    double seconds;
    double from; // Hz
    double to;   // Hz
};

inline constexpr std::array kSounds = {
    SoundAsset{"type.wav", Voice::Tick, 0.03, 1800, 1800},
    SoundAsset{"error.wav", Voice::Buzz, 0.32, 110, 110},
    SoundAsset{"listselect.wav", Voice::Blip, 0.07, 1050, 1050},
    SoundAsset{"toggle.wav", Voice::TwoTone, 0.09, 700, 1050},
    SoundAsset{"display.wav", Voice::Chime, 0.38, 880, 1320},
    SoundAsset{"processing.wav", Voice::Sweep, 0.14, 600, 1500},
    SoundAsset{"moveover.wav", Voice::Blip, 0.04, 2200, 2200},
    SoundAsset{"question.wav", Voice::Sweep, 0.3, 440, 880},
    SoundAsset{"comp1.wav", Voice::Warble, 0.36, 1200, 1200},
    SoundAsset{"init.wav", Voice::Sweep, 0.36, 220, 1400},
    SoundAsset{"minimize.wav", Voice::Sweep, 0.3, 1300, 260},
};

inline constexpr int kSampleRate = 22050;
// Every sound is scaled to this peak, about half of full scale.
inline constexpr double kPeakLevel = 0.5;

inline constexpr std::array<std::string_view, 6> kTemplates = {
    "title.def", "conf.def", "memo.def", "address.def", "todo.def", "logbook.def"};

} // namespace zarn::assets
