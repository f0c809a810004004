// The skin engine as the program uses it: Veneer.so from the product folder skinning a
// dialog on the headless host, with the program's pictures. The snapshot test leaves
// build/snapshots/skin_sample.png for a person to look at.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/text/text_helpers.h"
#include "platform/gui/dc.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/headless.h"
#include "platform/gui/skin_hook.h"
#include "platform/gui/window.h"
#include "resources/pictures/pictures.h"
#include "ui/centre_window.h"
#include "ui/markup.h"
#include "ui/skin_engine.h"
#include "ui/text_catalogue.h"

namespace ui {
namespace {

namespace gui = platform::gui;
namespace fs = std::filesystem;
using namespace gui;

// Drives a skin library through real dialogs on a headless host, then compares window pixels with
// pixels decoded from the resource pictures. StartSkin prepares host, pictures, window class and
// engine in that order; the SkinEngineTest fixture then registers a template and creates a
// SampleDialog, whose init handler applies the skin and whose paint handler draws pictures and
// markup. Input and state changes show once the message queue has run, so pixel checks follow
// RunUntilIdle. A list dialog and a two-state page take the same path inside single tests. The
// remaining tests cover failed loading, folder and package lookup, centring and painted-area
// checks.
std::string BinaryDir() {
    const char* dir = std::getenv("VOK_BINARY_DIR");
    // canonical makes the path absolute and throws if the folder does not exist, so a wrong
    // setting shows up here rather than as a failed library load later.
    return fs::canonical(dir ? dir : ".").string();
}

// Where a snapshot goes for people to look at.
std::string SnapshotPath(const std::string& name) {
    const std::string folder = BinaryDir() + "/snapshots";
    // An existing folder is no error here, so several tests can ask for paths in the same one.
    fs::create_directories(folder);
    return folder + "/" + name;
}

// The program's start-up, as far as the skin goes.
SkinEngine* StartSkin() {
    // The host comes first because the module handle, the window classes and the windows that
    // follow belong to it.
    UseHeadlessHost();
    resources::RegisterPictures(GetModuleHandle(nullptr));
    // The dialog class: a copy of the standard one under the sample's name.
    WNDCLASSEX dialogClass;
    // Starting from the standard class keeps its window procedure and other settings; the next
    // step changes nothing but the name.
    if (!GetClassInfoEx(GetModuleHandle(nullptr), DialogClassName, &dialogClass)) return nullptr;
    dialogClass.lpszClassName = L"NRVokSample";
    if (!RegisterClassEx(&dialogClass)) return nullptr;
    // The load has to succeed before GetSkinEngine is used, since that returns null after a failed
    // load.
    if (!LoadSkinEngineFrom(BinaryDir() + "/product/Veneer.so")) return nullptr;
    SkinEngine* engine = GetSkinEngine();
    const std::wstring skin = platform::AnsiToWide(BinaryDir() + "/product/config/defaultskin");
    // The engine takes both the path of the description and the folder it belongs to. This must
    // come before RegisterSkinClass, which returns 0 on an engine that has not been initialised.
    if (!engine->Initialise(GetModuleHandle(nullptr), (skin + L"/Veneer.xml").c_str(), skin.c_str())) return nullptr;
    if (!engine->RegisterSkinClass(DialogClassName, L"NRVokSample")) return nullptr;
    return engine;
}

// The templates use separate ids, 9001 to 9003, because each dialog class finds its own template
// by the id in its IDD.
constexpr int SampleTemplate = 9001;
// The three templates share these control ids, which lets SetUpMainButtons serve both SampleDialog
// and PageDialog.
constexpr int IdMinimise = 1001, IdClose = 1002, IdRestoreLink = 1003, IdStart = 1004, IdAnimation = 1005,
              IdMarker = 1006, IdBox = 1007, IdResultsLink = 1009, IdApply = 1010, IdReoptimise = 1011,
              IdScroll = 1014, IdNote = 1020;

// Rectangles are left, top, right, bottom inside the dialog. Some sizes matter to the tests: the
// apply button is 97 by 32, exactly one frame of picture 116, and the box is 236 by 34, the size
// of picture 125, so their pixels can be compared one to one.
const DialogControl SampleControls[] = {
    {IdMinimise, L"Button", L"", WS_VISIBLE, RECT{598, 0, 629, 31}},
    {IdClose, L"Button", L"", WS_VISIBLE, RECT{629, 0, 660, 31}},
    {IdRestoreLink, L"Static", L"", WS_VISIBLE, RECT{386, 410, 466, 425}},
    {IdStart, L"Button", L"", WS_VISIBLE, RECT{471, 390, 616, 430}},
    {IdAnimation, L"AnimatePlayer", L"", WS_VISIBLE, RECT{40, 132, 68, 160}},
    {IdMarker, L"SimpleShape", L"", WS_VISIBLE, RECT{115, 182, 530, 212}},
    {IdBox, L"SimpleShape", L"", WS_VISIBLE, RECT{228, 220, 464, 254}},
    {IdResultsLink, L"Static", L"", WS_VISIBLE, RECT{103, 367, 203, 382}},
    {IdApply, L"Button", L"", WS_VISIBLE, RECT{454, 342, 551, 374}},
    {IdScroll, L"ScrollBar", L"", WS_VISIBLE | SBS_VERT, RECT{640, 120, 655, 330}},
    {IdNote, L"Static", L"", WS_VISIBLE, RECT{103, 395, 440, 410}},
};
// The height of 445 equals that of background picture 121, so the strip is stretched sideways but
// not vertically.
const DialogTemplate Sample{SampleTemplate, L"NRVokSample", L"", WS_POPUP, 660, 445, L"宋体", 9, SampleControls};

// The caption buttons, the start button and the restore link of the main window.
void SetUpMainButtons(HWND dialog) {
    // Each of these pictures holds four button states side by side: 117 and 118 are 124 wide,
    // which gives frames of 31, the width of the caption buttons.
    SetSkinPicture(GetDlgItem(dialog, IdMinimise), 117, PictureFourFrames);
    SetSkinPicture(GetDlgItem(dialog, IdClose), 118, PictureFourFrames);
    SetSkinPicture(GetDlgItem(dialog, IdStart), 116, PictureFourFrames);
    SetDlgItemText(dialog, IdStart, texts::StartButton);
    // The control's id is formatted into the link's markup. A click then reports that id through
    // WM_COMMAND, so text and id have to stay in step.
    SetDlgItemText(dialog, IdRestoreLink, platform::FormatWide(texts::RestoreAreaLink, IdRestoreLink).c_str());
}

// A page like the main window's result page, with every kind of control the skin draws.
class SampleDialog : public CDialogImpl<SampleDialog> {
public:
    // CDialogImpl reads this constant to find the template, which therefore has to be registered
    // before Create is called.
    enum { IDD = SampleTemplate };

    BEGIN_MSG_MAP(SampleDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

    std::vector<int> commands;

private:
    // Runs inside Create, before the first paint, so the images OnPaint relies on are loaded by
    // the time it draws.
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        SkinDialogWindow(m_hWnd, 121, 445);
        // The page draws its own header and has its own caption buttons, so the skin's caption
        // child is hidden.
        CWindow(GetDlgItem(SkinCaptionChildId)).ShowWindow(SW_HIDE);
        // The size is set before centring because CentreWindow works from the window's current
        // size. With SWP_NOMOVE the two zero coordinates are ignored.
        SetWindowPos(nullptr, 0, 0, 660, 445, SWP_NOMOVE | SWP_NOZORDER);
        CentreWindow(m_hWnd);
        SetUpMainButtons(m_hWnd);
        SetSkinPicture(GetDlgItem(IdApply), 116, PictureFourFrames);
        SetDlgItemText(m_hWnd, IdApply, texts::ApplyButton);
        SetDlgItemText(m_hWnd, IdResultsLink, platform::FormatWide(texts::AllResultsLink, IdResultsLink).c_str());
        SetDlgItemText(m_hWnd, IdNote, texts::LanHint);
        // Picture 119 is 336 wide and holds 12 frames, so one frame is 336 / 12 = 28 pixels, the
        // width and height of the control. A new strip needs a matching count here.
        SetupAnimation(GetDlgItem(IdAnimation), 119, 12, 50, 1, 0);
        SetupShape(GetDlgItem(IdMarker), 124, false);
        SetupShape(GetDlgItem(IdBox), 125, true);
        // By the usual scroll bar rule the highest position is nMax - nPage + 1, here 6 - 5 + 1 =
        // 2, so position 1 still leaves a step to scroll.
        SCROLLINFO scroll;
        scroll.fMask = SIF_ALL;
        scroll.nMax = 6;
        scroll.nPage = 5;
        scroll.nPos = 1;
        SetScrollInfo(GetDlgItem(IdScroll), SB_CTL, &scroll, TRUE);
        // The images are loaded once and held by the dialog, which spares every repaint from
        // decoding them again.
        header_ = LoadSkinImage(122);
        tick_ = LoadSkinImage(106);
        smallTick_ = LoadSkinImage(112);
        warning_ = LoadSkinImage(114);
        risk_ = LoadSkinImage(115);
        dot_ = LoadSkinImage(120);
        return TRUE;
    }

    // BeginPaint and EndPaint must stay paired around the drawing: they mark the area as painted,
    // and without them WM_PAINT would keep coming back.
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        DrawSkinImage(dc, header_.get(), 15, 15);
        DrawSkinImage(dc, tick_.get(), 40, 132 + 40);
        DrawMarkup(dc, 100, 147, 630, 167, texts::RecommendHeadline);
        DrawMarkup(dc, 125, 187, 210, 202, platform::FormatWide(texts::ProbingCellFormat, L"本地DNS"));
        DrawMarkup(dc, 245, 187, 365, 202, platform::FormatWide(texts::ProbingCellFormat, L"192.168.1.1"));
        DrawMarkup(dc, 425, 187, 480, 202, texts::ProbingMeasuring);
        DrawMarkup(dc, 103, 225, 223, 245, texts::PrimaryServerLabel);
        const wchar_t* pieces[] = {L"114", L"114", L"114", L"114"};
        // Four fields, each 40 wide, start 56 pixels apart. The last, at j = 3, spans 418 to 458
        // and so still ends inside the address box, whose right edge is 464.
        for (int j = 0; j < 4; ++j) {
            DrawMarkup(dc, 250 + 56 * j, 225, 290 + 56 * j, 265, platform::FormatWide(texts::AddressPieceFormat, pieces[j]));
        }
        DrawSkinImage(dc, smallTick_.get(), 475, 228);
        DrawMarkup(dc, 500, 228, 640, 248, platform::FormatWide(texts::ProviderWithNoteFormat, L"114DNS", L"0.03秒"));
        DrawMarkup(dc, 500, 244, 640, 264, platform::FormatWide(texts::UsersFormat, L"12,345"));
        DrawMarkup(dc, 103, 283, 223, 303, texts::AlternateServerLabel);
        DrawMarkup(dc, 246, 283, 376, 298, platform::FormatWide(texts::RiskyServerFormat, L"10.0.0.53"));
        DrawSkinImage(dc, risk_.get(), 381, 285);
        DrawMarkup(dc, 405, 284, 465, 299, platform::FormatWide(texts::RiskMarkFormat, L"存在风险"));
        // Picture 120 is a single pixel, so the separator is built from 476 draws, x = 115 to 590
        // inclusive. The check skips the whole loop when the picture did not load.
        if (dot_) {
            for (int x = 115; x <= 590; ++x) DrawSkinImage(dc, dot_.get(), x, 325);
        }
        DrawSkinImage(dc, warning_.get(), 77, 395);
        EndPaint(m_hWnd, &paint);
        return 0;
    }

    // The low word of wParam is the id of the control or link. Keeping the ids in arrival order
    // lets tests compare the whole list, so an extra command fails as surely as a missing one.
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
        commands.push_back(LOWORD(wParam));
        return 0;
    }

    SkinImagePtr header_, tick_, smallTick_, warning_, risk_, dot_;
};

// A list dialog like the restore area: title bar, close button, rows with icons and
// links, a scroll bar.
constexpr int ListTemplate = 9002;
// The scroll bar starts at 31, where the close button ends, and both finish at the dialog's right
// edge of 530.
const DialogControl ListControls[] = {
    {IdClose, L"Button", L"", WS_VISIBLE, RECT{499, 0, 530, 31}},
    {IdScroll, L"ScrollBar", L"", WS_VISIBLE | SBS_VERT, RECT{515, 31, 530, 315}},
};
// Unlike the other two templates, this one names the standard dialog class itself. Its height of
// 315 matches background picture 126.
const DialogTemplate List{ListTemplate, DialogClassName, L"", WS_POPUP, 530, 315, L"宋体", 9, ListControls};

class ListDialog : public CDialogImpl<ListDialog> {
public:
    enum { IDD = ListTemplate };
    // The icon is a plain handle that this dialog owns, unlike the SkinImagePtr members, which
    // release themselves.
    ~ListDialog() override {
        if (icon_) DestroyIcon(icon_);
    }

    BEGIN_MSG_MAP(ListDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

private:
    // Shared by OnInitDialog, which creates the links of each row, and OnPaint, which draws the
    // rest of the row.
    static constexpr int Rows = 3;

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        SkinDialogWindow(m_hWnd, 126, 315);
        CWindow(GetDlgItem(SkinCaptionChildId)).ShowWindow(SW_HIDE);
        // PictureFitNatural asks for the frame at its own size instead of stretched to the
        // control; SnapshotOfAListDialog looks for the cross in the middle of that frame.
        SetSkinPicture(GetDlgItem(IdClose), 118, PictureFlags(PictureFitNatural, PictureFourFrames));
        SCROLLINFO scroll;
        scroll.fMask = SIF_ALL;
        scroll.nMax = 2;
        scroll.nPage = 1;
        SetScrollInfo(GetDlgItem(IdScroll), SB_CTL, &scroll, TRUE);
        // Loaded without LR_SHARED, so the handle has to be destroyed by its owner, which the
        // destructor does.
        icon_ = LoadImage(GetModuleHandle(nullptr), MAKEINTRESOURCE(101), IMAGE_ICON, 16, 16, 0);
        for (int i = 0; i < Rows; ++i) {
            // Rows are 50 apart from 65, giving 65, 115 and 165. OnPaint repeats this formula, and
            // the two must change together or the links drift away from their pictures.
            const int y = 65 + 50 * i;
            // The ids encode action and row: row 2 gets 12002 for restore and 13002 for delete.
            // Both tuples must have the same type for the braced list to compile, so the two text
            // constants need matching types.
            for (const auto& [id, x, text] : {std::tuple{12000 + i, 400, texts::RestoreLink},
                                              std::tuple{13000 + i, 470, texts::DeleteLink}}) {
                HWND link = CreateWindowEx(0, L"Static", L"", WS_CHILD | WS_VISIBLE, x, y + 15, 30, 15, m_hWnd,
                                           static_cast<UINT_PTR>(id), nullptr, nullptr);
                // These links are created after SkinDialogWindow has run, so each one has to be
                // skinned separately.
                SkinChildWindow(link);
                // As with the fixed links, the markup carries the link's own id.
                gui::SetWindowText(link, platform::FormatWide(text, id).c_str());
            }
        }
        restore_ = LoadSkinImage(127);
        delete_ = LoadSkinImage(128);
        return TRUE;
    }

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        DrawIconEx(dc, 10, 7, icon_, 16, 16, 0, nullptr, DI_NORMAL);
        DrawMarkup(dc, 35, 7, 365, 25, texts::RestoreTitle);
        DrawMarkup(dc, 60, 40, 130, 60, texts::RestoreServerHeader);
        DrawMarkup(dc, 255, 40, 315, 60, texts::RestoreTimeHeader);
        DrawMarkup(dc, 415, 40, 445, 60, texts::RestoreActionHeader);
        for (int i = 0; i < Rows; ++i) {
            // Same row formula as in OnInitDialog. The 20 pixel wide pictures at 375 and 445 end 5
            // pixels before the links at 400 and 470.
            const int y = 65 + 50 * i;
            // The first row stands for the automatic setting and has a single line of text; the
            // others show two addresses, one above the other, and a time.
            if (i == 0) {
                DrawMarkup(dc, 67, y + 17, 152, y + 37, texts::RestoreAutomatic);
                DrawMarkup(dc, 255, y + 17, 315, y + 37, texts::RestoreOriginal);
            } else {
                // The last row is the risky sample: its first label and first address use the risk
                // texts, while its second address keeps the ordinary format. That way one picture
                // shows both styles.
                DrawMarkup(dc, 20, y + 7, 45, y + 27, i == 2 ? texts::RiskLabel : platform::FormatWide(texts::SmallLabelFormat, L"114"));
                DrawMarkup(dc, 60, y + 7, 160, y + 27,
                           platform::FormatWide(i == 2 ? texts::SmallRiskFormat : texts::SmallLabelFormat, L"114.114.114.114"));
                DrawMarkup(dc, 20, y + 27, 45, y + 47, platform::FormatWide(texts::SmallLabelFormat, L"114"));
                DrawMarkup(dc, 60, y + 27, 160, y + 47, platform::FormatWide(texts::SmallLabelFormat, L"114.114.115.115"));
                // The last value is 7 in row 1 and 14 in row 2, so both a one-digit and a
                // two-digit number go through the format.
                DrawMarkup(dc, 230, y + 17, 335, y + 37, platform::FormatWide(texts::RestoreTimeFormat, 2026, 12, 18, 9, i * 7));
            }
            DrawSkinImage(dc, restore_.get(), 375, y + 15);
            DrawSkinImage(dc, delete_.get(), 445, y + 15);
        }
        EndPaint(m_hWnd, &paint);
        return 0;
    }

    HICON icon_ = nullptr;
    SkinImagePtr restore_, delete_;
};

// The start page and the no-network page of the main window, side by side in time.
constexpr int PageTemplate = 9003;
// Holds the buttons of both states at once; OnInitDialog then shows those that belong to the
// chosen state and hides the others.
const DialogControl PageControls[] = {
    {IdMinimise, L"Button", L"", WS_VISIBLE, RECT{598, 0, 629, 31}},
    {IdClose, L"Button", L"", WS_VISIBLE, RECT{629, 0, 660, 31}},
    {IdRestoreLink, L"Static", L"", WS_VISIBLE, RECT{386, 392, 466, 407}},
    {IdStart, L"Button", L"", WS_VISIBLE, RECT{471, 367, 616, 407}},
    {IdReoptimise, L"Button", L"", WS_VISIBLE, RECT{485, 287, 582, 319}},
};
const DialogTemplate Page{PageTemplate, L"NRVokSample", L"", WS_POPUP, 660, 445, L"宋体", 9, PageControls};

class PageDialog : public CDialogImpl<PageDialog> {
public:
    enum { IDD = PageTemplate };
    // Has to be set before Create, because OnInitDialog reads it to choose the buttons. OnPaint
    // reads it again for the contents, so changing it later would leave buttons and contents in
    // different states.
    bool noNetwork = false;

    BEGIN_MSG_MAP(PageDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        SkinDialogWindow(m_hWnd, 121, 445);
        CWindow(GetDlgItem(SkinCaptionChildId)).ShowWindow(SW_HIDE);
        SetUpMainButtons(m_hWnd);
        SetSkinPicture(GetDlgItem(IdReoptimise), 116, PictureFourFrames);
        SetDlgItemText(m_hWnd, IdReoptimise, texts::ReoptimiseButton);
        // The buttons of the page: start (and the restore link) or re-optimise.
        CWindow(GetDlgItem(IdRestoreLink)).ShowWindow(noNetwork ? SW_HIDE : SW_SHOW);
        CWindow(GetDlgItem(IdStart)).ShowWindow(noNetwork ? SW_HIDE : SW_SHOW);
        // Exactly the opposite condition to the start button, so one of the two is shown and never
        // both.
        CWindow(GetDlgItem(IdReoptimise)).ShowWindow(noNetwork ? SW_SHOW : SW_HIDE);
        header_ = LoadSkinImage(122);
        intro_ = LoadSkinImage(123);
        offline_ = LoadSkinImage(110);
        return TRUE;
    }

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        DrawSkinImage(dc, header_.get(), 15, 15);
        if (noNetwork) {
            DrawSkinImage(dc, offline_.get(), 70, 163);
            DrawMarkup(dc, 135, 165, 420, 185, texts::NoNetworkHeadline);
            DrawMarkup(dc, 135, 190, 615, 210, texts::NoNetworkAdvice);
        } else {
            DrawSkinImage(dc, intro_.get(), 10, 135);
            DrawMarkup(dc, 335, 129, 650, 144, texts::StartHeadline);
            // One rectangle per text line, eight in all. If StartLineCount grew, the missing
            // entries would be filled with empty rectangles without a compile error; if it shrank,
            // the list would no longer compile.
            const RECT lines[texts::StartLineCount] = {
                {335, 164, 640, 179}, {335, 187, 640, 202}, {335, 210, 640, 225}, {335, 233, 640, 248},
                {335, 256, 640, 271}, {335, 294, 640, 354}, {335, 317, 640, 332}, {335, 340, 640, 350},
            };
            for (int i = 0; i < texts::StartLineCount; ++i) {
                DrawMarkup(dc, lines[i].left, lines[i].top, lines[i].right, lines[i].bottom, texts::StartLines[i]);
            }
        }
        EndPaint(m_hWnd, &paint);
        return 0;
    }

    SkinImagePtr header_, intro_, offline_;
};

// Each test gets a fresh fixture with its own dialog, so recorded commands and control states do
// not carry over.
class SkinEngineTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs. window_ may then be null,
    // which is why TearDown asks IsWindow first.
    void SetUp() override {
        engine_ = StartSkin();
        ASSERT_NE(engine_, nullptr);
        RegisterDialogTemplate(GetModuleHandle(nullptr), Sample);
        window_ = dialog_.Create(nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOW);
        // Lets the queued paint messages through, so tests start from a fully drawn window.
        headless::RunUntilIdle();
    }
    // The window is destroyed while dialog_, which handles its messages, is still alive.
    void TearDown() override {
        if (IsWindow(window_)) DestroyWindow(window_);
        headless::RunUntilIdle();
    }

    HWND Item(int id) const { return GetDlgItem(window_, id); }
    // GetWindowRect gives screen coordinates, so the dialog's own corner is subtracted. With the
    // dialog at 100, 50 the apply button's screen left of 554 becomes 454, the value in the
    // template. This keeps the tests independent of where the dialog was centred.
    RECT ItemRect(int id) const {
        RECT screen, origin;
        GetWindowRect(Item(id), &screen);
        GetWindowRect(window_, &origin);
        return RECT{screen.left - origin.left, screen.top - origin.top, screen.right - origin.left,
                    screen.bottom - origin.top};
    }
    uint32_t Pixel(int x, int y) const {
        headless::Surface(window_);
        return headless::PixelAt(window_, x, y);
    }
    // Whether any pixel of the control's rectangle has exactly this colour.
    bool ItemHasColour(int id, uint32_t argb) const {
        const RECT r = ItemRect(id);
        // Right and bottom lie just outside the rectangle, hence the strict comparisons.
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                if (Pixel(x, y) == argb) return true;
            }
        }
        return false;
    }

    SkinEngine* engine_ = nullptr;
    SampleDialog dialog_;
    HWND window_ = nullptr;
};

// A pixel of one of the program's pictures, as ARGB over white.
uint32_t PicturePixel(int id, int x, int y) {
    // The bytes come from the same resources the skin uses but are decoded here by cairo, so the
    // expected colour does not depend on the engine under test.
    const auto bytes = GetModuleHandle(nullptr)->FindResource(L"PNG", id);
    struct Reader {
        std::span<const uint8_t> data;
        size_t at = 0;
    } reader{bytes};
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned length) {
            auto* r = static_cast<Reader*>(closure);
            // Cairo asks for an exact number of bytes and needs an error when they are not there.
            // As at never passes the size, the subtraction cannot wrap round.
            if (length > r->data.size() - r->at) return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->data.begin() + static_cast<long>(r->at), length, out);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    // One pixel of surface is enough, as a single colour is wanted.
    cairo_surface_t* flat = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(flat);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Shifting the picture by -x, -y brings the wanted pixel to 0, 0. For 3, 17 the picture starts
    // at -3, -17. Coordinates outside the picture leave the white background.
    cairo_set_source_surface(cr, png, -x, -y);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo may still hold back drawing, so the surface is flushed before its memory is read
    // directly.
    cairo_surface_flush(flat);
    // ARGB32 stores each pixel as one native 32-bit value. The white base makes it opaque, so
    // premultiplied alpha does not alter the colour.
    const uint32_t pixel = *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(flat));
    cairo_surface_destroy(flat);
    cairo_surface_destroy(png);
    return pixel;
}

// Compares blue, green and red one by one and ignores alpha. The limit is inclusive: with the
// default of 3, a red of 0xFF matches 0xFC but not 0xFB. The casts to int keep a negative
// difference from wrapping.
bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

TEST_F(SkinEngineTest, SnapshotOfASkinnedDialog) {
    headless::RunFor(120);  // a few animation frames
    ASSERT_TRUE(headless::WritePng(window_, SnapshotPath("skin_sample.png")));

    // The background strip stretched across: the header green above, white below.
    EXPECT_TRUE(Near(Pixel(330, 60), PicturePixel(121, 0, 60)));
    EXPECT_TRUE(Near(Pixel(600, 120), 0xFFFFFFFF));
    // The address box lies beneath the numbers drawn over it.
    const RECT box = ItemRect(IdBox);
    // This point is at x = 231, left of the first number, which starts at 250, so the picture is
    // seen without text over it.
    EXPECT_TRUE(Near(Pixel(box.left + 3, box.top + 17), PicturePixel(125, 3, 17)));
    EXPECT_TRUE(ItemHasColour(IdBox, 0xFF45BA14)) << "the green numbers";
    // The skin's caption child stays hidden once the dialog hides it.
    EXPECT_FALSE(IsWindowVisible(Item(SkinCaptionChildId)));
}

TEST_F(SkinEngineTest, SnapshotOfAListDialog) {
    RegisterDialogTemplate(GetModuleHandle(nullptr), List);
    ListDialog list;
    HWND window = list.Create(window_);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    headless::RunUntilIdle();
    ASSERT_TRUE(headless::WritePng(window, SnapshotPath("skin_list.png")));
    // The close button's frame drawn at its own size in its corner.
    EXPECT_TRUE(Near(headless::PixelAt(window, 499 + 15, 15), 0xFFFFFFFF, 40)) << "the white cross";
    // The window has to go before list leaves scope, because list handles its messages.
    DestroyWindow(window);
}

TEST_F(SkinEngineTest, SnapshotsOfTheStartAndNoNetworkPages) {
    RegisterDialogTemplate(GetModuleHandle(nullptr), Page);
    for (bool noNetwork : {false, true}) {
        PageDialog page;
        // Set between construction and Create, as the init handler already depends on it.
        page.noNetwork = noNetwork;
        HWND window = page.Create(nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        headless::RunUntilIdle();
        ASSERT_TRUE(headless::WritePng(window, SnapshotPath(noNetwork ? "skin_no_network.png" : "skin_start.png")));
        // The green of the button picture where the page's button is, white where it is not.
        const uint32_t green = PicturePixel(116, 6, 16);
        // Comparing with noNetwork checks both directions: the button must be there on one page
        // and absent on the other.
        EXPECT_EQ(Near(headless::PixelAt(window, 485 + 6, 287 + 16), green), noNetwork) << noNetwork;
        // The start button is 145 by 40 while its frame is 97 by 32, so pixels do not map one to
        // one and the tolerance is wider.
        EXPECT_EQ(Near(headless::PixelAt(window, 471 + 6, 367 + 16), green, 40), !noNetwork) << noNetwork;
        // The page's picture at its corner: the no-network warning or the start page's art.
        const int picture = noNetwork ? 110 : 123, x = noNetwork ? 70 : 10, y = noNetwork ? 163 : 135;
        const int py = noNetwork ? 30 : 107;
        const int width = noNetwork ? 46 : 300;
        // Walks along one row to the first pixel that is clearly not white. A white one would
        // match the page's background and prove nothing about the picture.
        int px = 0;
        while (px < width && Near(PicturePixel(picture, px, py), 0xFFFFFFFF, 10)) ++px;
        // Stops the test if the row was white throughout, in which case no pixel is left to
        // compare.
        ASSERT_LT(px, width) << picture;
        EXPECT_TRUE(Near(headless::PixelAt(window, x + px, y + py), PicturePixel(picture, px, py))) << picture;
        DestroyWindow(window);
        headless::RunUntilIdle();
    }
}

TEST_F(SkinEngineTest, ButtonsShowTheFrameOfThePointersState) {
    const RECT r = ItemRect(IdApply);  // the frame's own size: pixels map one to one
    const int x = r.left + 6, y = r.top + 16;
    // Picture 116 is 388 wide, so its frames are 97 apart; frame 3 is read at 97 * 3 + 6 = 297.
    // The offset 6, 16 is the same as that of the sampled point in the button.
    auto frame = [&](int i) { return PicturePixel(116, 97 * i + 6, 16); };

    EXPECT_TRUE(Near(Pixel(x, y), frame(0))) << "normal";
    headless::MouseMove(window_, x, y);
    headless::RunUntilIdle();
    EXPECT_TRUE(Near(Pixel(x, y), frame(1))) << "hover";
    headless::MouseDown(window_, x, y);
    headless::RunUntilIdle();
    EXPECT_TRUE(Near(Pixel(x, y), frame(2))) << "pressed";
    headless::MouseUp(window_, x, y);
    headless::RunUntilIdle();
    // A single entry shows that moving and pressing send nothing and that one press and release
    // sends one command.
    EXPECT_EQ(dialog_.commands, std::vector<int>{IdApply});
    // The pointer leaves first; otherwise the button could show its hover frame instead of the
    // normal one when it is enabled again.
    headless::MouseMove(window_, 300, 400);
    EnableWindow(Item(IdApply), FALSE);
    headless::RunUntilIdle();
    EXPECT_TRUE(Near(Pixel(x, y), frame(3))) << "disabled";
    EnableWindow(Item(IdApply), TRUE);
    headless::RunUntilIdle();
    EXPECT_TRUE(Near(Pixel(x, y), frame(0))) << "normal again";
}

TEST_F(SkinEngineTest, LinksShowTheirHoverColourAndSendTheirId) {
    constexpr uint32_t linkColour = 0xFF2294E5, hoverColour = 0xFF5DBCFF;
    EXPECT_TRUE(ItemHasColour(IdResultsLink, linkColour));
    // Both colours are tested before and after the move, so the link has to change entirely rather
    // than in part.
    EXPECT_FALSE(ItemHasColour(IdResultsLink, hoverColour));
    const RECT r = ItemRect(IdResultsLink);
    headless::MouseMove(window_, r.left + 10, r.top + 7);
    headless::RunUntilIdle();
    EXPECT_TRUE(ItemHasColour(IdResultsLink, hoverColour));
    EXPECT_FALSE(ItemHasColour(IdResultsLink, linkColour));
    headless::Click(window_, r.left + 10, r.top + 7);
    headless::RunUntilIdle();
    // Past the end of its text the link does not answer.
    headless::Click(window_, r.right - 2, r.top + 7);
    headless::RunUntilIdle();
    // Two clicks were made but one command is expected: the second was 2 pixels from the control's
    // right edge, on the control but beyond its text.
    EXPECT_EQ(dialog_.commands, std::vector<int>{IdResultsLink});
}

TEST_F(SkinEngineTest, ShapesFollowTheirSkinVisibility) {
    const RECT box = ItemRect(IdBox);
    const uint32_t drawn = PicturePixel(125, 3, 17);
    // If the picture were white at this point, the check for the hidden box below could not tell
    // hidden from drawn.
    ASSERT_FALSE(Near(drawn, 0xFFFFFFFF, 1));
    EXPECT_TRUE(SetSkinVisibility(Item(IdBox), false));
    headless::RunUntilIdle();
    EXPECT_TRUE(Near(Pixel(box.left + 3, box.top + 17), 0xFFFFFFFF));
    EXPECT_TRUE(SetSkinVisibility(Item(IdBox), true));
    headless::RunUntilIdle();
    EXPECT_TRUE(Near(Pixel(box.left + 3, box.top + 17), drawn));

    // The probing marker moves row by row and leaves nothing behind.
    const uint32_t marker = PicturePixel(124, 2, 15);
    const RECT row = ItemRect(IdMarker);
    EXPECT_TRUE(Near(Pixel(row.left + 2, row.top + 15), marker));
    // The marker is 30 high, so moving it by 30 leaves no overlap with its old place. row keeps
    // the old position: top + 15 is now the vacated spot and top + 45 the same point of the moved
    // marker.
    MoveWindow(Item(IdMarker), row.left, row.top + 30, row.right - row.left, row.bottom - row.top, TRUE);
    headless::RunUntilIdle();
    EXPECT_TRUE(Near(Pixel(row.left + 2, row.top + 15), 0xFFFFFFFF));
    EXPECT_TRUE(Near(Pixel(row.left + 2, row.top + 45), marker));
}

TEST_F(SkinEngineTest, TheAnimationPlaysItsFramesWhileVisible) {
    const RECT r = ItemRect(IdAnimation);
    // Collects every pixel of the control, so a change in any of them counts as a new frame,
    // whichever frame the test happens to start on.
    auto picture = [&] {
        std::vector<uint32_t> pixels;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) pixels.push_back(Pixel(x, y));
        }
        return pixels;
    };
    const auto first = picture();
    EXPECT_TRUE(headless::RunUntil([&] { return picture() != first; }, 2000));
}

TEST_F(SkinEngineTest, PicturesLoadByResourceAddress) {
    SkinImagePtr tick = LoadSkinImage(106);
    ASSERT_TRUE(tick);
    int width = 0, height = 0;
    ASSERT_TRUE(tick->GetSize(&width, &height));
    EXPECT_EQ(width, 46);
    EXPECT_EQ(height, 46);
    SkinImagePtr strip = LoadSkinImage(119);
    ASSERT_TRUE(strip && strip->GetSize(&width, &height));
    // Twelve square frames of 28, the count SampleDialog passes to SetupAnimation.
    EXPECT_EQ(width, 12 * 28);
    EXPECT_EQ(height, 28);

    EXPECT_FALSE(LoadSkinImage(999)) << "no such picture";
    SkinImagePtr image(engine_->CreateImage());
    EXPECT_FALSE(image->Load(L"res://12345/PNG/106", 0)) << "a module the engine was not given";
    // A failed load leaves the image without a size, and the next line shows that the same object
    // can still load another picture.
    EXPECT_FALSE(image->GetSize(&width, &height));
    EXPECT_TRUE(image->Load(PictureAddress(GetModuleHandle(nullptr), L"PNG", 120).c_str(), 0));
}

TEST_F(SkinEngineTest, EveryPictureHasItsSize) {
    // Several sizes are relied on elsewhere: 121 and 126 have the heights of their dialogs, the
    // button strips divide by four, and 119 divides into twelve frames. A picture with other
    // dimensions would shift what the pixel tests sample.
    const struct {
        int id, width, height;
    } pictures[] = {
        {106, 46, 46}, {109, 46, 46}, {110, 46, 46}, {112, 16, 16},  {114, 16, 16},  {115, 18, 18},
        {116, 388, 32}, {117, 124, 31}, {118, 124, 31}, {119, 336, 28}, {120, 1, 1},   {121, 2, 445},
        {124, 4, 31},  {125, 236, 34}, {126, 2, 315},  {127, 20, 20},  {128, 20, 20},  {129, 2, 392},
    };
    for (const auto& picture : pictures) {
        SkinImagePtr image = LoadSkinImage(picture.id);
        int width = 0, height = 0;
        ASSERT_TRUE(image && image->GetSize(&width, &height)) << picture.id;
        EXPECT_EQ(width, picture.width) << picture.id;
        EXPECT_EQ(height, picture.height) << picture.id;
    }
    // The icon is stored under a different resource type from the pictures, so it is looked up
    // directly and just checked for being there.
    EXPECT_FALSE(GetModuleHandle(nullptr)->FindResource(L"ICON", 101).empty());
}

TEST_F(SkinEngineTest, DialogObjectsAnswerTheirInterfaces) {
    void* object = nullptr;
    ASSERT_TRUE(engine_->QueryWindowObject(window_, DialogWindowId, &object));
    // Kept in its own variable because the queries that follow overwrite object.
    auto* dialog = static_cast<SkinDialogObject*>(object);
    EXPECT_TRUE(dialog->QueryInterface(DialogBackgroundId, &object));
    EXPECT_TRUE(dialog->QueryInterface(DialogFrameId, &object));
    EXPECT_FALSE(dialog->QueryInterface(ShapeControlId, &object));
    EXPECT_FALSE(engine_->QueryWindowObject(window_, ControlObjectId, &object)) << "a dialog is no control";
    ASSERT_TRUE(engine_->QueryWindowObject(Item(IdBox), ControlObjectId, &object));
    EXPECT_TRUE(static_cast<SkinControlObject*>(object)->QueryInterface(ShapeControlId, &object));
    EXPECT_TRUE(engine_->QueryWindowObject(Item(IdAnimation), AnimationObjectId, &object));
    EXPECT_FALSE(engine_->QueryWindowObject(Item(IdApply), AnimationObjectId, &object)) << "not an AnimatePlayer";
    // A link made after the skinning is skinned on its own.
    HWND late = CreateWindowEx(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 30, 15, window_, 12000, nullptr, nullptr);
    EXPECT_TRUE(SkinChildWindow(late));
    // The reported path is the folder given to Initialise, not the description file in it.
    EXPECT_EQ(GetSkinEngine4()->SkinFilePath(), platform::AnsiToWide(BinaryDir() + "/product/config/defaultskin"));
}

// --- Without an engine --------------------------------------------------------------------

TEST(SkinEngineMissing, NoLibraryOrNoExportMeansNoEngine) {
    UseHeadlessHost();
    // This library can be opened but lacks the entry point, so the load must fail on the missing
    // export and leave no engine behind.
    EXPECT_FALSE(LoadSkinEngineFrom("libm.so.6")) << "a library without GetVeneer";
    EXPECT_EQ(GetSkinEngine(), nullptr);
    EXPECT_EQ(GetSkinEngine4(), nullptr);
    EXPECT_FALSE(LoadSkinImage(106));
    // A real window is used so that the two calls below fail for want of an engine and not for
    // want of a window.
    HWND window = CreateWindowEx(0, DialogClassName, L"", WS_POPUP, 0, 0, 100, 100, nullptr, 0, nullptr, nullptr);
    EXPECT_FALSE(SkinDialogWindow(window, 121, 445));
    EXPECT_FALSE(SetSkinVisibility(window, true));
    DestroyWindow(window);
}

TEST(SkinEngineMissing, TheProductFolderIsAboveTheProgramFolder) {
    // On Linux this link leads to the running executable, so the expected folder does not depend
    // on the working directory.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // Tests the default, so it has to come before SetSkinFolderLevels. One level then means one
    // folder further up.
    EXPECT_EQ(ProductFolder(), program.parent_path().wstring());
    SetSkinFolderLevels(1);
    EXPECT_EQ(ProductFolder(), program.parent_path().parent_path().wstring());
}

TEST(SkinEngineStart, TheDescriptionMayComeFromAPackageAndMustExist) {
    UseHeadlessHost();
    ASSERT_TRUE(LoadSkinEngineFrom(BinaryDir() + "/product/Veneer.so"));
    SkinEngine* engine = GetSkinEngine();
    EXPECT_EQ(engine->RegisterSkinClass(DialogClassName, L"NRVokSample"), 0) << "not initialised yet";

    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    const fs::path folder = fs::temp_directory_path() / ("veneer-skin-" + std::to_string(getpid()));
    fs::create_directories(folder / "src");
    // The description goes into src and not into the skin folder itself, so the first Initialise
    // finds no file at the path it is given.
    fs::copy_file(BinaryDir() + "/product/config/defaultskin/Veneer.xml", folder / "src" / "Veneer.xml");
    // Packs the description as a ustar archive. The -C option makes tar enter src first, so the
    // entry is called plain Veneer.xml with no folder in front.
    const std::string command = "tar --format=ustar -C '" + (folder / "src").string() + "' -cf '" +
                                (folder / "blue.ui").string() + "' Veneer.xml";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::wstring skin = platform::AnsiToWide(folder.string());

    EXPECT_EQ(engine->Initialise(GetModuleHandle(nullptr), (skin + L"/Veneer.xml").c_str(), skin.c_str()), 0)
        << "no description anywhere";
    PackageReader* packages = engine->GetPackageReader();
    // The package lies in the skin folder, and its entries answer to paths in that folder: blue.ui
    // there supplies Veneer.xml beside it.
    ASSERT_TRUE(packages->RegisterPackage(GetModuleHandle(nullptr), (skin + L"/blue.ui").c_str()));
    // Asks with a backslash before the file name, whereas Initialise is given a forward slash;
    // both forms must reach the entry. An unknown name gives size 0.
    EXPECT_GT(packages->PackagedFileSize(0, (skin + L"\\Veneer.xml").c_str()), 0);
    EXPECT_EQ(packages->PackagedFileSize(0, (skin + L"\\Other.xml").c_str()), 0);
    // The same call as the one that failed above; the registered package is what makes it succeed.
    EXPECT_NE(engine->Initialise(GetModuleHandle(nullptr), (skin + L"/Veneer.xml").c_str(), skin.c_str()), 0);
    EXPECT_NE(engine->RegisterSkinClass(DialogClassName, L"NRVokSample"), 0);
    EXPECT_EQ(engine->RegisterSkinClass(L"Button", L"NRVokButton"), 0) << "only dialog classes";
    fs::remove_all(folder);
}

// --- CentreWindow -------------------------------------------------------------------------

class CentreWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessHost();
        // The work area is 40 pixels shorter than the monitor, so its middle is 960, 520 and not
        // 960, 540. That shows which of the two CentreWindow uses.
        headless::SetMonitor(RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040});
    }
    // Popups are created hidden, so an owner has to be shown before CentreWindow takes it into
    // account.
    static HWND Popup(int x, int y, int width, int height, HWND owner = nullptr) {
        return CreateWindowEx(0, DialogClassName, L"", WS_POPUP, x, y, width, height, owner, 0, nullptr, nullptr);
    }
    static RECT Where(HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        return r;
    }
};

TEST_F(CentreWindowTest, CentresOverTheOwnerOrTheWorkArea) {
    HWND owner = Popup(100, 100, 660, 445);
    ShowWindow(owner, SW_SHOW);
    HWND dialog = Popup(0, 0, 640, 392, owner);
    ASSERT_TRUE(CentreWindow(dialog));
    // The owner's middle is 100 + 330 = 430, and half the dialog's width is 320, so left is 110.
    // Vertically, 445 / 2 rounds down to 222, giving a top of 126.
    EXPECT_EQ(Where(dialog).left, 100 + (660 / 2) - 320);
    EXPECT_EQ(Where(dialog).top, 100 + 222 - 196);
    EXPECT_EQ(Where(dialog).right - Where(dialog).left, 640) << "not resized";

    // A hidden owner does not count: the work area's middle.
    ShowWindow(owner, SW_HIDE);
    ASSERT_TRUE(CentreWindow(dialog));
    EXPECT_EQ(Where(dialog).left, 960 - 320);
    EXPECT_EQ(Where(dialog).top, 520 - 196);
    // Shown again first, so that being minimised is the one reason left for ignoring the owner.
    ShowWindow(owner, SW_SHOW);
    ShowWindow(owner, SW_MINIMIZE);
    ASSERT_TRUE(CentreWindow(dialog));
    EXPECT_EQ(Where(dialog).left, 960 - 320);
}

TEST_F(CentreWindowTest, StaysInsideTheWorkArea) {
    const struct {
        const char* name;
        int ownerX, ownerY;
        int left, top;
    } rows[] = {
        {"owner at the bottom right", 1700, 1000, 1920 - 640, 1040 - 392},
        {"owner at the top left", -500, -300, 0, 0},
        {"owner inside", 400, 300, 400 + 330 - 320, 300 + 222 - 196},
    };
    // For the first row plain centring would give 1700 + 330 - 320 = 1710, and the dialog would
    // end at 2350. It is pulled back to 1920 - 640 = 1280. At the top left, -490 and -274 both
    // become 0.
    for (const auto& row : rows) {
        HWND owner = Popup(row.ownerX, row.ownerY, 660, 445);
        ShowWindow(owner, SW_SHOW);
        HWND dialog = Popup(0, 0, 640, 392, owner);
        ASSERT_TRUE(CentreWindow(dialog)) << row.name;
        EXPECT_EQ(Where(dialog).left, row.left) << row.name;
        EXPECT_EQ(Where(dialog).top, row.top) << row.name;
        // The dialog goes before its owner, since destroying an owner also destroys the windows it
        // owns.
        DestroyWindow(dialog);
        DestroyWindow(owner);
    }
    // Larger than the work area: the left and top edges win.
    HWND huge = Popup(0, 0, 2400, 1200);
    // Holding the right edge of a 2400 wide window at 1920 would put its left at -480, so the
    // limit on the left and top has to be applied after the one on the right and bottom.
    ASSERT_TRUE(CentreWindow(huge));
    EXPECT_EQ(Where(huge).left, 0);
    EXPECT_EQ(Where(huge).top, 0);
}

TEST_F(CentreWindowTest, ChildrenCentreInTheirParent) {
    // The parent is never shown, yet the child is still centred in it: the visibility rule for
    // owners does not apply to parents.
    HWND parent = Popup(300, 200, 600, 400);
    HWND child = CreateWindowEx(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 5, 5, 100, 50, parent, 1, nullptr, nullptr);
    ASSERT_TRUE(CentreWindow(child));
    RECT r = Where(child);
    // Where returns screen coordinates: the parent's 300 plus (600 - 100) / 2 = 250, and below it
    // 200 plus (400 - 50) / 2 = 175.
    EXPECT_EQ(r.left, 300 + 250);
    EXPECT_EQ(r.top, 200 + 175);
}

TEST(TouchesPaintedArea, OnlyRectanglesNearThePaintedPart) {
    // No drawing target is needed, because the question is answered from the painted rectangle
    // alone.
    platform::gui::DeviceContext dc(nullptr, nullptr, platform::gui::RECT{100, 100, 200, 150});
    struct Row {
        platform::gui::RECT box;
        bool touches;
        const char* why;
    } rows[] = {
        {{120, 110, 180, 130}, true, "inside"},
        {{0, 0, 660, 445}, true, "around it"},
        {{195, 140, 300, 160}, true, "overlapping a corner"},
        {{205, 100, 300, 150}, true, "glyphs may reach over the edge"},
        {{210, 100, 300, 150}, false, "right of it"},
        {{100, 0, 200, 90}, false, "above it"},
        {{100, 160, 200, 200}, false, "below it"},
    };
    // The rows fix the slack around the painted part: a box starting 5 pixels to its right still
    // counts, while a gap of 10 to the right, above or below does not.
    for (const Row& row : rows) {
        EXPECT_EQ(TouchesPaintedArea(&dc, row.box.left, row.box.top, row.box.right, row.box.bottom), row.touches)
            << row.why;
    }
    // Without a device context the answer is false, whatever the rectangle.
    EXPECT_FALSE(TouchesPaintedArea(nullptr, 0, 0, 10, 10));
}

}  // namespace
}  // namespace ui
