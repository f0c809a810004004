// The skin engine's insides: markup, picture addresses, packages, XML documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "components/veneer/markup_text.h"
#include "components/veneer/package_reader.h"
#include "components/veneer/picture.h"
#include "components/veneer/text_renderer.h"
#include "components/veneer/xml_document.h"
#include "platform/gui/skin_hook.h"
#include "ui/text_catalogue.h"

namespace veneer {
namespace {

namespace fs = std::filesystem;

// --- Markup -------------------------------------------------------------------------------

TEST(MarkupText, ReadsEachKeyAloneAndTogether) {
    // Each row states only what differs from a default style. Comparing the whole style then also
    // shows that a key changes nothing but its own field.
    const MarkupStyle defaults;
    struct Row {
        const char* name;
        const wchar_t* markup;
        MarkupStyle style;
        const wchar_t* text;
    };
    // Applies the change to a copy, so rows cannot influence each other through defaults.
    auto with = [&](auto change) {
        MarkupStyle s = defaults;
        change(s);
        return s;
    };
    // The header holds key=value pairs separated by semicolons, and a bad value costs only its own
    // key: "fsize=12;color=%s" still gives size 12 with the default colour. The link 70000 is
    // ignored because it does not fit in 16 bits.
    const Row rows[] = {
        {"size", L"[.]fsize=18[/.]x", with([](MarkupStyle& s) { s.size = 18; }), L"x"},
        {"bold", L"[.]bold=true[/.]x", with([](MarkupStyle& s) { s.bold = true; }), L"x"},
        {"bold other than true", L"[.]bold=yes[/.]x", defaults, L"x"},
        {"colour", L"[.]color=rgb(51,51,51)[/.]x", with([](MarkupStyle& s) { s.colour = {51, 51, 51}; }), L"x"},
        {"hover colour", L"[.]hovercolor=rgb(93,188,255)[/.]x",
         with([](MarkupStyle& s) { s.hoverColour = Colour{93, 188, 255}; }), L"x"},
        {"link", L"[.]link=1009[/.]x", with([](MarkupStyle& s) { s.link = 1009; }), L"x"},
        {"all together",
         L"[.]fsize=14;bold=true;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=13000[/.]删除",
         with([](MarkupStyle& s) {
             s.size = 14;
             s.bold = true;
             s.colour = {34, 148, 229};
             s.hoverColour = Colour{93, 188, 255};
             s.link = 13000;
         }),
         L"删除"},
        {"blanks in the text are kept", L"[.]fsize=14;color=rgb(255,255,255)[/.]退  出",
         with([](MarkupStyle& s) {
             s.size = 14;
             s.colour = {255, 255, 255};
         }),
         L"退  出"},
        {"text after the first end mark", L"[.]fsize=12[/.]a[/.]b", with([](MarkupStyle& s) { s.size = 12; }),
         L"a[/.]b"},
        {"empty text", L"[.]color=rgb(1,2,3)[/.]", with([](MarkupStyle& s) { s.colour = {1, 2, 3}; }), L""},
        {"placeholders stay", L"[.]fsize=12;color=%s[/.]%.2f", with([](MarkupStyle& s) { s.size = 12; }),
         L"%.2f"},
        {"unknown key ignored", L"[.]shadow=1;fsize=15[/.]x", with([](MarkupStyle& s) { s.size = 15; }), L"x"},
        {"size zero ignored", L"[.]fsize=0[/.]x", defaults, L"x"},
        {"size not a number", L"[.]fsize=big[/.]x", defaults, L"x"},
        {"link not a number", L"[.]link=abc[/.]x", defaults, L"x"},
        {"link beyond a command id", L"[.]link=70000[/.]x", defaults, L"x"},
    };
    for (const Row& row : rows) {
        const MarkupText parsed = ParseMarkup(row.markup);
        // True even for rows where every key was ignored: the two marks make the header, not its
        // contents.
        EXPECT_TRUE(parsed.hasHeader) << row.name;
        EXPECT_EQ(parsed.style, row.style) << row.name;
        EXPECT_EQ(parsed.text, row.text) << row.name;
    }
}

TEST(MarkupText, WithoutBothMarksTheWholeTextIsPlain) {
    // The rows lack the end mark, both marks, or only the opening mark, and the last one is empty.
    // In each case the text must come back whole, with any stray mark and keys still in it.
    for (const wchar_t* markup : {L"[.]fsize=14;color=rgb(1,2,3)没有结束", L"Vok DNS优选", L"fsize=14[/.]x", L""}) {
        const MarkupText parsed = ParseMarkup(markup);
        EXPECT_FALSE(parsed.hasHeader);
        EXPECT_EQ(parsed.text, markup);
        EXPECT_EQ(parsed.style, MarkupStyle{});
    }
}

TEST(MarkupText, ColourOutOfRangeOrMisspeltKeepsTheDefault) {
    // A valid colour has exactly three numbers from 0 to 255, a lower-case "rgb", and no blanks
    // inside or after it. The rows sit on the edges of that rule, such as 255 against 256.
    const struct {
        const wchar_t* value;
        bool valid;
    } rows[] = {
        {L"rgb(0,0,0)", true},       {L"rgb(255,255,255)", true}, {L"rgb(256,0,0)", false},
        {L"rgb(-1,0,0)", false},     {L"rgb(1,2)", false},        {L"rgb(1,2,3,4)", false},
        {L"rgb( 1,2,3)", false},     {L"rgb(1,2,3", false},       {L"rgb(,2,3)", false},
        {L"RGB(1,2,3)", false},      {L"rgb(1000,2,3)", false},   {L"rgb(1,2,3) ", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParseColour(row.value).has_value(), row.valid) << row.value;
        // Puts the same value into both keys, because they fall back differently: for rgb(256,0,0)
        // the text colour stays the default Colour{}, while the hover colour stays unset.
        const MarkupText parsed = ParseMarkup(std::wstring(L"[.]color=") + row.value + L";hovercolor=" + row.value +
                                              L"[/.]x");
        if (!row.valid) {
            EXPECT_EQ(parsed.style.colour, Colour{});
            EXPECT_FALSE(parsed.style.hoverColour);
        }
    }
}

// --- Text drawing -------------------------------------------------------------------------

TEST(TextRenderer, SizeTwelveLinesFitTheDialogsRectangles) {
    // The dialogs give 15-pixel rectangles to size-12 lines and 20 to size 14.
    const TextBox box{0, 0, 305, 15};
    // A box is given by its left, top, right and bottom edges, so this one is 305 wide and 15
    // high. The measured box must not exceed either.
    const TextBox small = MeasureMarkupText(box, ParseMarkup(L"[.]fsize=12;color=rgb(51,51,51)[/.]"
                                                             L"如果您遇到网页打开慢、网页打不开、页面被劫持、经常"));
    EXPECT_LE(small.Height(), 15);
    EXPECT_LE(small.Width(), 305);
    const TextBox wide = MeasureMarkupText({0, 0, 440, 20}, ParseMarkup(L"[.]fsize=14;color=rgb(51,51,51)[/.]"
                                                                        L"正在根据当前的网络环境获取待优选的DNS服务器列表，请您耐心等待"));
    EXPECT_LE(wide.Height(), 20);
    EXPECT_LE(wide.Width(), 440);
}

// The dialogs' own rectangles for their fixed texts: each text fits its width whole.
TEST(TextRenderer, TheDialogsTextsFitTheirRectangles) {
    using namespace ui::texts;
    // Widths are written as right edge minus left edge, so 650 - 335 stands for 315 pixels. Texts
    // that are filled in at run time are represented by long samples such as 255.255.255.255.
    const struct {
        // Owns its text, because some rows join a header and a notice into a temporary string.
        std::wstring markup;
        int width;
    } rows[] = {
        {StartHeadline, 650 - 335},
        {StartLines[0], 640 - 335}, {StartLines[1], 640 - 335}, {StartLines[2], 640 - 335},
        {StartLines[3], 640 - 335}, {StartLines[4], 640 - 335}, {StartLines[5], 640 - 335},
        {StartLines[6], 640 - 335}, {StartLines[7], 640 - 335},
        {LocatingCaption, 555 - 115}, {PlaceLabel, 220 - 141}, {IpLabel, 220 - 141}, {DnsServerLabel, 230 - 141},
        {L"[.]fsize=16;color=rgb(120,120,120)[/.]255.255.255.255", 376 - 246},
        {L"[.]fsize=14;color=rgb(255,0,0)[/.]存在风险", 465 - 405},
        {ProbingCaption, 585 - 115}, {ProbingMeasuring, 480 - 425}, {ProbingLocalLabel, 210 - 125},
        {NoNetworkHeadline, 420 - 135}, {NoNetworkAdvice, 615 - 135},
        {RecommendHeadline, 630 - 100}, {CurrentIsBestHeadline, 580 - 100}, {AllTimedOutHeadline, 630 - 100},
        {AppliedHeadline, 630 - 100}, {L"[.]fsize=14;color=rgb(51,51,51)[/.]" + std::wstring(IntranetNotice), 630 - 100},
        {L"[.]fsize=14;color=rgb(51,51,51)[/.]" + std::wstring(RunFailedNotice), 630 - 100},
        {CloudPairHeadline, 630 - 100},
        {AllTimedOutHint, 440 - 103}, {LanHint, 440 - 103}, {DialUpHint, 440 - 103},
        // Beside the results link the hint row starts at 241.
        {ApplyFailedHint, 440 - 241}, {ApplyingHint, 440 - 241}, {ClosingAfterApplyHint, 440 - 241},
        {PrimaryServerLabel, 223 - 103}, {AlternateServerLabel, 223 - 103},
        {L"[.]fsize=18;color=rgb(69,186,20)[/.]255", 40},
        {L"[.]fsize=12;color=rgb(120,120,120)[/.]GoogleDNS（5.00秒）", 640 - 500},
        {StartButton, 145}, {ApplyButton, 97}, {ExitButton, 97}, {ReoptimiseButton, 97},
        {L"[.]fsize=12;color=rgb(34,148,229)[/.]DNS恢复区", 80}, {L"[.]fsize=12;color=rgb(34,148,229)[/.]查看所有优选结果", 100},
        {ResultsTitle, 115 - 35}, {ResultsAddressHeader, 120 - 30}, {ResultsResolveHeader, 205 - 155},
        {ResultsSitesHeader, 525 - 285}, {ResultsAverageHeader, 565 - 515}, {ResultsChoiceHeader, 615 - 585},
        {L"[.]fsize=12;color=rgb(120,120,120)[/.]255.255.255.255", 150 - 50},
        {L"[.]fsize=12;color=rgb(120,120,120)[/.]超时", 30}, {L"[.]fsize=12;color=rgb(120,120,120)[/.]5.00", 30},
        {ResultsPrimaryMark, 30}, {L"[.]fsize=12;color=rgb(34,148,229)[/.]设为首选", 50},
        {RestoreTitle, 365 - 35}, {RestoreServerHeader, 130 - 60}, {RestoreTimeHeader, 315 - 255},
        {RestoreActionHeader, 445 - 415}, {RestoreOriginal, 315 - 255}, {RestoreAutomatic, 152 - 67},
        {L"[.]fsize=12;color=rgb(120,120,120)[/.]2026-12-18 23:59", 335 - 230},
        {L"[.]fsize=12;color=rgb(34,148,229)[/.]恢复", 30},
    };
    for (const auto& row : rows) {
        const MarkupText text = ParseMarkup(row.markup);
        // Laid out without a limit, the text's own width.
        const TextBox natural = MeasureMarkupText({0, 0, 10000, 100}, text);
        // A text wider than its rectangle would lose its end when drawn, as the next test shows,
        // so the natural width has to stay within the limit.
        EXPECT_LE(natural.Width(), row.width) << row.markup;
    }
}

TEST(TextRenderer, DrawsOnlyInsideItsRectangleInItsColour) {
    // A new ARGB32 surface is fully transparent, so a pixel with nonzero alpha must have been
    // painted by the text.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 60);
    cairo_t* cr = cairo_create(surface);
    // A text far too long for its box is cut at the right edge.
    DrawMarkupText(cr, {10, 10, 110, 25}, ParseMarkup(L"[.]fsize=12;color=rgb(255,0,0)[/.]" + std::wstring(60, L'字')),
                   false);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so a row's start is found through the stride and not through width
    // times four.
    const int stride = cairo_image_surface_get_stride(surface);
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Cairo stores an ARGB32 pixel as one native 32-bit number with alpha in the top byte.
            // Reading it whole makes the shift work whatever the machine's byte order.
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            if ((pixel >> 24) == 0) continue;
            // Columns 10 to 109 match the box exactly. Rows run from 10 to 25, which allows one
            // row past the box's bottom edge at 25.
            const bool inBox = x >= 10 && x < 110 && y >= 10 && y < 26;
            (inBox ? inside : outside)++;
            // Smoothed glyph edges have partial alpha and premultiplied colour, so only fully
            // opaque pixels can be compared with pure red, 0xFFFF0000.
            if (inBox && (pixel >> 24) == 0xFF) {
                EXPECT_EQ(pixel, 0xFFFF0000u) << x << "," << y;
            }
        }
    }
    // Without a minimum of painted pixels the test would also pass if nothing were drawn at all.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// --- Pictures -----------------------------------------------------------------------------

TEST(PictureAddress, ReadsResourceAddresses) {
    // The module part is a decimal pointer value. This one is 2 to the power of 47, so a parser
    // limited to 32 bits would fail here.
    const auto good = ParseResourceAddress(L"res://140737488355328/PNG/116");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->module, 140737488355328u);
    EXPECT_EQ(good->type, L"PNG");
    EXPECT_EQ(good->id, 116);
    // In order: no id, empty module, empty type, a letter in the module number, empty id, an id
    // beyond 16 bits, a module number beyond 64 bits, and a plain path.
    for (const wchar_t* bad : {L"res://12/PNG", L"res:///PNG/1", L"res://12//1", L"res://1x/PNG/1", L"res://12/PNG/",
                               L"res://12/PNG/70000", L"res://99999999999999999999999/PNG/1", L"pictures/a.png"}) {
        EXPECT_FALSE(ParseResourceAddress(bad)) << bad;
    }
}

// A module with resources and no window framework.
class FakeModule final : public platform::gui::ResourceModule {
public:
    // Loading pictures must need nothing but resources. Stopping the program here makes an
    // unexpected call impossible to overlook.
    platform::gui::SkinHost& Skin() override { std::abort(); }
    // The returned span points into the stored bytes without copying them, so it holds only while
    // the module lives and the same resource is not added again. An empty span means not found.
    std::span<const uint8_t> FindResource(std::wstring_view type, int id) override {
        const auto it = resources_.find({std::wstring(type), id});
        if (it == resources_.end()) return {};
        return {it->second.data(), it->second.size()};
    }
    void AddResource(std::wstring_view type, int id, std::span<const uint8_t> data) override {
        // Adding under a type and id already in use replaces the old bytes, and spans handed out
        // for them are then no longer valid.
        resources_[{std::wstring(type), id}].assign(data.begin(), data.end());
    }

private:
    std::map<std::pair<std::wstring, int>, std::vector<uint8_t>> resources_;
};

// Encodes a blank picture of the given size in memory, so the tests need no picture files of their
// own.
std::vector<uint8_t> PngBytes(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::vector<uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned length) {
            // Cairo delivers the PNG in pieces, which are appended in the order they arrive. The
            // vector comes in through the closure pointer because a lambda with captures cannot be
            // passed as a C callback.
            auto* out = static_cast<std::vector<uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// Writes the module's pointer as a decimal number, the form that ParseResourceAddress reads back.
std::wstring AddressOf(platform::gui::ResourceModule* module, const wchar_t* type, int id) {
    return L"res://" + std::to_wstring(reinterpret_cast<std::uintptr_t>(module)) + L"/" + type + L"/" + std::to_wstring(id);
}

TEST(PictureStore, LoadsResourcesOfItsOwnModuleOnly) {
    // Both modules hold the same picture under the same type and id, so when the address of other
    // is refused, only the module can be the reason.
    FakeModule module, other;
    const auto png = PngBytes(97 * 4, 32);
    module.AddResource(L"PNG", 116, png);
    other.AddResource(L"PNG", 116, png);
    // The first half of a valid PNG: it begins correctly, so the damage shows only while decoding.
    const std::vector<uint8_t> broken(png.begin(), png.begin() + png.size() / 2);
    module.AddResource(L"PNG", 117, broken);
    PictureStore store;
    store.SetModule(&module);

    SurfacePtr picture = store.Load(AddressOf(&module, L"PNG", 116));
    ASSERT_TRUE(picture);
    // 97 * 4 makes 388, the full width of the stored picture.
    EXPECT_EQ(cairo_image_surface_get_width(picture.get()), 388);
    EXPECT_EQ(cairo_image_surface_get_height(picture.get()), 32);
    EXPECT_FALSE(store.Load(AddressOf(&module, L"PNG", 999))) << "unknown id";
    EXPECT_FALSE(store.Load(AddressOf(&module, L"ICON", 116))) << "other type";
    EXPECT_FALSE(store.Load(AddressOf(&other, L"PNG", 116))) << "a module the engine was not given";
    EXPECT_FALSE(store.Load(AddressOf(&module, L"PNG", 117))) << "truncated PNG";
}

TEST(PictureStore, RelativePathsStartInTheProgramFolder) {
    // The process id keeps test runs at the same time out of each other's folders.
    const fs::path folder = fs::temp_directory_path() / ("veneer-pictures-" + std::to_string(getpid()));
    fs::create_directories(folder / "skin");
    const auto png = PngBytes(3, 5);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the store reads it.
    std::ofstream(folder / "skin" / "p.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    PictureStore store;
    store.SetProgramFolder(folder.string());
    // Backslashes must count as separators. On Linux they are ordinary characters in a file name,
    // so without conversion skin/p.png would not be found.
    SurfacePtr picture = store.Load(L"skin\\p.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(cairo_image_surface_get_height(picture.get()), 5);
    EXPECT_FALSE(store.Load(L"skin/missing.png"));
    fs::remove_all(folder);
}

// --- Packages -----------------------------------------------------------------------------

class PackagesTest : public ::testing::Test {
protected:
    // Builds one package of each kind, an archive in skins/blue and a loose folder in
    // config/defaultskin. The src folder stays on disk as a place outside both packages.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("veneer-packages-" + std::to_string(getpid()));
        fs::create_directories(root_ / "src" / "images");
        Write(root_ / "src" / "Veneer.xml", "<Veneer/>");
        // 1500 bytes fill two 512-byte tar blocks and part of a third, so the reader has to cope
        // with padding.
        Write(root_ / "src" / "images" / "a.txt", std::string(1500, 'a'));
        fs::create_directories(root_ / "skins" / "blue");
        // With -C the members are stored relative to src, and naming them one by one fixes their
        // order in the archive. The ustar format is requested because ReadTarIndex is expected to
        // refuse an archive without that magic.
        const std::string command = "tar --format=ustar -C '" + (root_ / "src").string() + "' -cf '" +
                                    (root_ / "skins" / "blue" / "blue.ui").string() + "' Veneer.xml images/a.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        fs::create_directories(root_ / "config" / "defaultskin");
        Write(root_ / "config" / "defaultskin" / "Veneer.xml", "<Veneer loose=\"1\"/>");
    }
    // GoogleTest calls this even after a failed assertion in SetUp, so a half-built tree is
    // removed as well.
    void TearDown() override { fs::remove_all(root_); }

    // The temporary stream closes when the statement ends, so the file can be read or packed
    // straight away.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
    // Asks for the size first and then reads into a buffer of just that size, as ReadFile fails
    // when the buffer is too small. The two markers tell an unknown name from a failed read.
    std::string Read(const SkinPackages& packages, const std::string& path) const {
        const auto size = packages.FileSize(path);
        if (!size) return "<missing>";
        std::string text(*size, '\0');
        if (!packages.ReadFile(path, text.data(), text.size())) return "<unreadable>";
        return text;
    }

    fs::path root_;
};

TEST_F(PackagesTest, ArchivesAndFoldersServeTheirFiles) {
    SkinPackages packages;
    ASSERT_TRUE(packages.Register(Path("skins/blue/blue.ui")));
    // A folder without a .ui file is registered through a name that does not exist.
    ASSERT_TRUE(packages.Register(Path("config/defaultskin/noui.ui")));

    // Members are addressed as if the archive were unpacked in its own folder. No
    // skins/blue/Veneer.xml exists on disk, so the text can only come from blue.ui.
    EXPECT_EQ(Read(packages, Path("skins/blue/Veneer.xml")), "<Veneer/>");
    EXPECT_EQ(Read(packages, Path("skins\\blue\\images\\a.txt")), std::string(1500, 'a'));
    EXPECT_EQ(Read(packages, Path("config/defaultskin/Veneer.xml")), "<Veneer loose=\"1\"/>");
    // A relative name is looked up in every package; the first registered one wins.
    EXPECT_EQ(Read(packages, "Veneer.xml"), "<Veneer/>");
    EXPECT_EQ(Read(packages, Path("skins/blue/images/missing.txt")), "<missing>");
    EXPECT_EQ(Read(packages, Path("elsewhere/Veneer.xml")), "<missing>");
    // Nothing outside a package, however the name is spelt.
    EXPECT_EQ(Read(packages, "../../skins/blue/blue.ui"), "<missing>");
    // This path leads to src/Veneer.xml, which does exist on disk. Only the package's boundary can
    // make it missing.
    EXPECT_EQ(Read(packages, Path("config/defaultskin/../../src/Veneer.xml")), "<missing>");

    // Four bytes cannot hold the nine of "<Veneer/>", and the read must fail instead of delivering
    // a part.
    char small[4];
    EXPECT_FALSE(packages.ReadFile(Path("skins/blue/Veneer.xml"), small, sizeof small)) << "buffer too small";
}

TEST_F(PackagesTest, MembersNamedWithBackslashesAreFound) {
    // Archives made elsewhere store "images\\b.txt"; a member may not climb out that way.
    Write(root_ / "src" / "images\\b.txt", "bee");
    // On Linux the backslash is part of the file name, so this file lies in src like the others.
    // It becomes a path that climbs only once backslashes are read as separators.
    Write(root_ / "src" / "..\\up.txt", "up");
    // GNU tar would otherwise treat the backslashes in the given names as escapes, and
    // --no-unquote makes it take them literally.
    const std::string command = "tar --format=ustar --no-unquote -C '" + (root_ / "src").string() +
                                "' -cf '" + (root_ / "skins" / "blue" / "back.ui").string() +
                                "' 'images\\b.txt' '..\\up.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    SkinPackages packages;
    ASSERT_TRUE(packages.Register(Path("skins/blue/back.ui")));
    EXPECT_EQ(Read(packages, Path("skins/blue/images/b.txt")), "bee");
    EXPECT_EQ(Read(packages, "images\\b.txt"), "bee");
    EXPECT_EQ(Read(packages, Path("skins/up.txt")), "<missing>");
    EXPECT_EQ(Read(packages, "..\\up.txt"), "<missing>");
}

TEST_F(PackagesTest, TheDefaultPackageIsSearchedFirst) {
    SkinPackages packages;
    ASSERT_TRUE(packages.Register(Path("skins/blue/blue.ui")));
    ASSERT_TRUE(packages.Register(Path("config/defaultskin/noui.ui")));
    // The blue package was registered first and would win the relative lookup. Marking the other
    // as default puts it ahead, and its path is matched even though it is given with backslashes
    // and relative to the root folder.
    EXPECT_TRUE(packages.MarkDefault(root_.string(), "config\\defaultskin\\noui.ui"));
    EXPECT_EQ(Read(packages, "Veneer.xml"), "<Veneer loose=\"1\"/>");
    // Only a registered package can become the default, so an unknown name is reported as false.
    EXPECT_FALSE(packages.MarkDefault(root_.string(), "config/other.ui"));
}

TEST_F(PackagesTest, DamagedArchivesAreRefused) {
    std::ifstream in(Path("skins/blue/blue.ui"), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The edits and cuts below use fixed offsets, which have to lie inside the archive.
    ASSERT_GE(image.size(), 2048u);
    struct Row {
        const char* name;
        std::string bytes;
    };
    std::string badChecksum = image;
    // Flips the lowest bit of one byte in the name field. The sum over the header changes by one,
    // while the checksum stored in it stays the same.
    badChecksum[10] ^= 1;
    std::string hugeSize = image;
    // The size field starts at offset 124 and is octal: eleven sevens stand for 8589934591 bytes.
    hugeSize.replace(124, 11, "77777777777");
    std::string badMagic = image;
    // Offset 257 is the first byte of the ustar magic.
    badMagic[257] = 'x';
    // The first member takes a 512-byte header and one padded data block. Cutting at 700 ends
    // inside that data block, while 1024 keeps the member whole but leaves out everything after
    // it, including the closing zero blocks.
    const Row rows[] = {
        {"checksum", badChecksum},
        {"member larger than the archive", hugeSize},
        {"not ustar", badMagic},
        {"cut inside a member", image.substr(0, 700)},
        {"no end blocks", image.substr(0, 512 + 512)},
    };
    for (const Row& row : rows) {
        const auto index = ReadTarIndex(reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size());
        EXPECT_FALSE(index) << row.name;
    }
    // The undamaged image must be accepted, otherwise a reader that refused everything would pass
    // the rows above. Members keep their archive order, and the size is the file's 1500 bytes
    // without padding.
    const auto whole = ReadTarIndex(reinterpret_cast<const unsigned char*>(image.data()), image.size());
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 2u);
    EXPECT_EQ((*whole)[1].name, "images/a.txt");
    EXPECT_EQ((*whole)[1].size, 1500u);

    Write(root_ / "skins" / "blue" / "bad.ui", badChecksum);
    SkinPackages packages;
    // Damage must also stop registration, so that no package is added from an archive that cannot
    // be indexed.
    EXPECT_FALSE(packages.Register(Path("skins/blue/bad.ui")));
}

// --- XML documents ------------------------------------------------------------------------

struct Released {
    // The objects are reference counted, so an owner gives back its reference through Release and
    // must not delete the object, which others may still hold.
    void operator()(ui::XmlObject* object) const {
        if (object) object->Release();
    }
};
// Holds exactly one reference. It is built from a raw pointer whose reference already belongs to
// the caller, and it adds none.
template <typename T>
using Ref = std::unique_ptr<T, Released>;

void WriteUtf16(const fs::path& path, const std::wstring& text) {
    std::ofstream out(path, std::ios::binary);
    // The two bytes FF FE are the mark for little-endian UTF-16.
    out.put('\xFF').put('\xFE');
    for (wchar_t c : text) {
        // Low byte first, one 16-bit unit per character: 'R' becomes 52 00. There are no surrogate
        // pairs, so the text must stay within U+FFFF.
        out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>((c >> 8) & 0xFF));
    }
}

// Item and QueryElement each hand out a reference of their own. The node's is released on return,
// and the element's passes to the caller. A null list or an index out of range gives null.
Ref<ui::XmlElement> ElementAt(ui::XmlElementList* list, long index) {
    ui::XmlNode* node = nullptr;
    if (!list || !list->Item(index, &node)) return nullptr;
    Ref<ui::XmlNode> owned(node);
    ui::XmlElement* element = nullptr;
    owned->QueryElement(&element);
    return Ref<ui::XmlElement>(element);
}

// The list starts as null, so a lookup that sets nothing comes back as an empty Ref.
Ref<ui::XmlElementList> ElementsByName(ui::XmlDocument* document, const wchar_t* name) {
    ui::XmlElementList* list = nullptr;
    document->ElementsByName(name, &list);
    return Ref<ui::XmlElementList>(list);
}

Ref<ui::XmlElementList> ChildrenByName(ui::XmlElement* element, const wchar_t* name) {
    ui::XmlElementList* list = nullptr;
    // A null element gives a null list, and ElementAt accepts a null list in turn. Lookups can
    // therefore be chained, with a check only on the last result.
    if (element) element->ChildrenByName(name, &list);
    return Ref<ui::XmlElementList>(list);
}

TEST(XmlDocument, ReadsTheConfigurationFileInUtf16) {
    const fs::path file = fs::temp_directory_path() / ("veneer-config-" + std::to_string(getpid()) + ".xml");
    WriteUtf16(file, L"<?xml version='1.0' encoding='utf-16'?>\n<Root.Config><Skin>"
                     L"<Item SkinPath=\"skins\\蓝色\" StorageFile=\"blue.ui\" DefaultSkin=\"1\"/>"
                     L"<Item SkinPath=\"skins\\green\"/><Other/></Skin></Root.Config>");
    // NewXmlDocument returns a reference that belongs to the caller, so the document goes straight
    // into a Ref.
    Ref<ui::XmlDocument> document(NewXmlDocument());
    EXPECT_TRUE(document->SetPreserveWhiteSpace(-1));
    EXPECT_TRUE(document->SetResolveExternals(0));
    int loaded = 0;
    // Success is reported twice, by the return value and through loaded, and both have to agree.
    ASSERT_TRUE(document->Load(ui::SkinVariant::Text(file.wstring()), &loaded));
    EXPECT_NE(loaded, 0);

    Ref<ui::XmlElementList> roots = ElementsByName(document.get(), L"Root.Config");
    long count = 0;
    ASSERT_TRUE(roots && roots->Count(&count));
    ASSERT_EQ(count, 1);
    Ref<ui::XmlElement> root = ElementAt(roots.get(), 0);
    // The document may go first: its objects keep the tree.
    document.reset();

    // The temporary list lives until the end of the full expression, long enough for ElementAt to
    // obtain a reference to the element.
    Ref<ui::XmlElement> skin = ElementAt(ChildrenByName(root.get(), L"Skin").get(), 0);
    Ref<ui::XmlElementList> items = ChildrenByName(skin.get(), L"Item");
    ASSERT_TRUE(items && items->Count(&count));
    // The Skin element has three children, but Other does not match the name and is not counted.
    ASSERT_EQ(count, 2);
    // A pointer that is neither null nor usable, so the check can see that a failed Item resets
    // it. Index 2 is the first one past a list of two.
    ui::XmlNode* node = reinterpret_cast<ui::XmlNode*>(1);
    EXPECT_FALSE(items->Item(2, &node));
    EXPECT_EQ(node, nullptr);

    Ref<ui::XmlElement> item = ElementAt(items.get(), 0);
    ASSERT_TRUE(item);
    ui::SkinVariant value;
    ASSERT_TRUE(item->GetAttribute(L"SkinPath", &value));
    EXPECT_EQ(value.kind, ui::SkinVariant::Kind::Text);
    EXPECT_EQ(value.text, L"skins\\蓝色");
    // The variant still holds the path from the lookup before. A missing attribute must empty it,
    // so that an old value cannot pass for the new one.
    EXPECT_FALSE(item->GetAttribute(L"Missing", &value));
    EXPECT_EQ(value.kind, ui::SkinVariant::Kind::Empty);
    fs::remove(file);
}

TEST(XmlDocument, FailsOnMissingOrBrokenFilesAndReadsNothingOutside) {
    Ref<ui::XmlDocument> document(NewXmlDocument());
    // Starts at 1 so that the check can see the failed load set it to 0.
    int loaded = 1;
    EXPECT_FALSE(document->Load(ui::SkinVariant::Text(L"/nonexistent/config.xml"), &loaded));
    EXPECT_EQ(loaded, 0);
    // The source must be a file name given as text, and a number is refused.
    EXPECT_FALSE(document->Load(ui::SkinVariant::Number(3), &loaded));

    const fs::path file = fs::temp_directory_path() / ("veneer-xxe-" + std::to_string(getpid()) + ".xml");
    // Declares an external entity that points at a local file and uses it in an attribute, to see
    // whether loading would pull that file in.
    std::ofstream(file) << "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/hostname'>]>"
                           "<r a='&x;'/>";
    // Refusing the document is an acceptable outcome too. If it does load, the attribute must
    // still show the reference as written and not the content of the file.
    if (document->Load(ui::SkinVariant::Text(file.wstring()), &loaded)) {
        Ref<ui::XmlElement> r = ElementAt(ElementsByName(document.get(), L"r").get(), 0);
        ASSERT_TRUE(r);
        ui::SkinVariant value;
        r->GetAttribute(L"a", &value);
        EXPECT_EQ(value.text, L"&x;") << "the entity is not fetched";
    }
    fs::remove(file);
}

}  // namespace
}  // namespace veneer
