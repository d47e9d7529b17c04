// The program's resources as linked: dialog templates, styling texts, icon, manifest, version.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The file whose resources are checked: this test program's own, or the one named by
// MACHINEDATA_RESOURCE_FILE (the release file; loaded as data, so a 32-bit file will do).
std::wstring ResourceFile() {
  // A return of 0 from GetEnvironmentVariableW means the variable is not set or is empty; only
  // then is the path of the running program used.
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"MACHINEDATA_RESOURCE_FILE", path, MAX_PATH) == 0) {
    GetModuleFileNameW(nullptr, path, MAX_PATH);
  }
  return path;
}

// The lambda runs on the first call only, so the file is loaded at most once and later changes of
// the variable have no effect here. A failed load is remembered as null, which ResourceBytes turns
// into an empty string. The module is not freed, so its resources stay mapped until the process
// ends.
HMODULE ResourceModule() {
  static HMODULE module = [] {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"MACHINEDATA_RESOURCE_FILE", path, MAX_PATH) == 0) {
      return GetModuleHandleW(nullptr);
    }
    return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }();
  return module;
}

// Copies a resource by its recorded size, so embedded zero bytes are kept. An unloadable module
// and a resource that is not found both give an empty string, which then fails the callers' checks
// on content or size.
std::string ResourceBytes(LPCWSTR name, LPCWSTR type) {
  HMODULE module = ResourceModule();
  if (module == nullptr) return "";
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return "";
  HGLOBAL loaded = LoadResource(module, found);
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

// Reads a standard dialog template field by field.
class TemplateReader {
 public:
  // Takes a copy of the bytes, so the reader may be built from a temporary, as ReadDialog does.
  explicit TemplateReader(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  uint32_t Dword() { return Read<uint32_t>(); }
  int16_t Short() { return Read<int16_t>(); }
  uint16_t Word() { return Read<uint16_t>(); }
  // A name or ordinal field: "#n" for an ordinal.
  std::wstring NameOrOrdinal() {
    // The word 0xFFFF announces an ordinal in the word after it: FFFF 0080 becomes "#128".
    // Anything else is the start of a zero-terminated string, so a lone zero word gives "".
    if (Peek() == 0xFFFF) {
      Word();
      return L"#" + std::to_wstring(Word());
    }
    return Text();
  }
  // Reads UTF-16 units and consumes the terminating zero as well, leaving the offset on the next
  // field. The loop ends on truncated data too, because Word gives 0 past the end.
  std::wstring Text() {
    std::wstring text;
    for (uint16_t c = Word(); c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // Rounds the offset up to a multiple of 4, counted from the start of the template: 61 becomes
  // 64, and 64 stays 64.
  void AlignToDword() { offset_ = (offset_ + 3) & ~std::size_t{3}; }
  bool AtEnd() const { return offset_ >= bytes_.size(); }

 private:
  // Past the end this gives zero but still advances, so AtEnd turns true instead of the reader
  // sticking on the last bytes. The memcpy allows fields at offsets unsuited to their type.
  template <typename T>
  T Read() {
    T value{};
    if (offset_ + sizeof value <= bytes_.size())
      std::memcpy(&value, &bytes_[offset_], sizeof value);
    offset_ += sizeof value;
    return value;
  }
  uint16_t Peek() {
    std::size_t saved = offset_;
    uint16_t value = Word();
    offset_ = saved;
    return value;
  }
  std::vector<unsigned char> bytes_;
  std::size_t offset_ = 0;
};

// The expected table in the test fills this by position, so the order of fields matters. It
// differs from the order in the resource, where the style comes first and the id follows the size.
struct ControlTemplate {
  uint16_t id;
  std::wstring window_class;
  uint32_t style;
  int16_t x, y, width, height;
  std::wstring text;
};

struct DialogTemplate {
  uint32_t style, extended_style;
  int16_t x, y, width, height;
  std::wstring menu, window_class, title, font_face;
  uint16_t font_points;
  std::vector<ControlTemplate> controls;
};

// A dialog's or a control's position and size, in dialog units.
template <typename Item>
void ReadBox(TemplateReader& reader, Item& item) {
  item.x = reader.Short();
  item.y = reader.Short();
  item.width = reader.Short();
  item.height = reader.Short();
}

DialogTemplate ReadDialog(int number) {
  TemplateReader reader(ResourceBytes(MAKEINTRESOURCEW(number), MAKEINTRESOURCEW(5)));
  DialogTemplate dialog{};
  dialog.style = reader.Dword();
  dialog.extended_style = reader.Dword();
  uint16_t count = reader.Word();
  ReadBox(reader, dialog);
  dialog.menu = reader.NameOrOrdinal();
  dialog.window_class = reader.NameOrOrdinal();
  dialog.title = reader.Text();
  dialog.font_points = reader.Word();
  dialog.font_face = reader.Text();
  for (uint16_t i = 0; i < count && !reader.AtEnd(); ++i) {
    reader.AlignToDword();
    ControlTemplate control{};
    control.style = reader.Dword();
    EXPECT_EQ(reader.Dword(), 0u) << "extended style of control " << i;
    ReadBox(reader, control);
    control.id = reader.Word();
    control.window_class = reader.NameOrOrdinal();
    control.text = reader.Text();
    EXPECT_EQ(reader.Word(), 0u) << "creation data of control " << i;
    dialog.controls.push_back(control);
  }
  return dialog;
}

TEST(DialogTemplates, BothDialogsHaveTheSameFrameAndFiveControlsInTabOrder) {
  struct Expected {
    int number;
    std::wstring title, caption, copy, close;
    int16_t caption_x, caption_width;
  };
  const Expected dialogs[] = {
      {102, L"Data", L"Data for pasting on the website:", L"Copy window contents", L"Close", 29,
       124},
      {103, L"Dane", L"Dane do wklejenia na stronie internetowej:",
       L"Kopiuj zawarto\u015B\u0107 okienka", L"Zamknij", 30, 166},
  };
  for (const Expected& expected : dialogs) {
    SCOPED_TRACE(expected.number);
    DialogTemplate dialog = ReadDialog(expected.number);
    EXPECT_EQ(dialog.style, 0x80CA00C4u);
    EXPECT_EQ(dialog.extended_style, 0u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.width, 344);
    EXPECT_EQ(dialog.height, 137);
    EXPECT_EQ(dialog.menu, L"");
    EXPECT_EQ(dialog.window_class, L"");
    EXPECT_EQ(dialog.title, expected.title);
    EXPECT_EQ(dialog.font_points, 8);
    EXPECT_EQ(dialog.font_face, L"MS Sans Serif");
    // The classes are the predefined ordinals: #128 button, #129 edit, #130 static. The order is
    // that of the template, which sets the tab order.
    const ControlTemplate controls[] = {
        {1001, L"#130", 0x50020000, expected.caption_x, 24, expected.caption_width, 8,
         expected.caption},
        {1016, L"#128", 0x50010000, 126, 80, 91, 14, expected.copy},
        {2, L"#128", 0x50010000, 155, 113, 33, 14, expected.close},
        {1015, L"#128", 0x50020007, 14, 10, 317, 94, L""},
        {1002, L"#129", 0x50830004, 29, 41, 285, 29, L""},
    };
    // Fatal on purpose: the loop below indexes five controls without checking again.
    ASSERT_EQ(dialog.controls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      const ControlTemplate& actual = dialog.controls[i];
      SCOPED_TRACE(controls[i].id);
      EXPECT_EQ(actual.id, controls[i].id);
      EXPECT_EQ(actual.window_class, controls[i].window_class);
      EXPECT_EQ(actual.style, controls[i].style);
      EXPECT_EQ(actual.x, controls[i].x);
      EXPECT_EQ(actual.y, controls[i].y);
      EXPECT_EQ(actual.width, controls[i].width);
      EXPECT_EQ(actual.height, controls[i].height);
      EXPECT_EQ(actual.text, controls[i].text);
    }
  }
}

TEST(StylingResources, AreTheStylingTextsByteForByte) {
  // The length is given because the text ends in two zero bytes, where construction from the bare
  // literal would stop. The second text lacks the 33-byte font line for 1002, hence 140 - 33 =
  // 107.
  const std::string styling_102(
      "[Ranges] \n[Fonts] \n 1001    8 MS Sans Serif, 700 0 \n 1002    8 MS Sans Serif, 400 0 \n"
      "[Colours] \n 1001 000 000 255 256 256 256 \n[Formats] \n\0\0",
      140);
  const std::string styling_103(
      "[Ranges] \n[Fonts] \n 1001    8 MS Sans Serif, 700 0 \n"
      "[Colours] \n 1001 000 000 255 256 256 256 \n[Formats] \n\0\0",
      107);
  EXPECT_EQ(ResourceBytes(MAKEINTRESOURCEW(102), RT_RCDATA), styling_102);
  EXPECT_EQ(ResourceBytes(MAKEINTRESOURCEW(103), RT_RCDATA), styling_103);
}

TEST(IconResource, IsOne48By48ImageAt8BitsPerPixel) {
  std::string group = ResourceBytes(L"ICON1", RT_GROUP_ICON);
  // Looks the name up in both cases, as resource names are matched without regard to case. If
  // neither were found, both would be empty and the size check below would fail.
  ASSERT_EQ(group, ResourceBytes(L"icon1", RT_GROUP_ICON));
  // A 6-byte header and one 14-byte entry for each image.
  ASSERT_EQ(group.size(), 6u + 14u);
  TemplateReader reader(group);
  EXPECT_EQ(reader.Word(), 0);  // reserved
  EXPECT_EQ(reader.Word(), 1);  // icon
  EXPECT_EQ(reader.Word(), 1);  // one image
  // Width and height are neighbouring bytes read as one little-endian word, with the width in the
  // low byte: 48 by 48 is 0x3030.
  uint16_t size = reader.Word();
  EXPECT_EQ(size & 0xFF, 48);
  EXPECT_EQ(size >> 8, 48);
  reader.Word();                // colour count, reserved
  EXPECT_EQ(reader.Word(), 1);  // planes
  EXPECT_EQ(reader.Word(), 8);  // bits per pixel
  // The image's size in bytes: 40 for the header, 256 * 4 = 1024 for the palette, 48 * 48 = 2304
  // for the pixels and 48 * 8 = 384 for the mask, whose 6-byte rows are padded to 8.
  EXPECT_EQ(reader.Dword(), 3752u);
  uint16_t image_id = reader.Word();
  EXPECT_EQ(ResourceBytes(MAKEINTRESOURCEW(image_id), RT_ICON).size(), 3752u);
}

TEST(ManifestResource, AsksForVersion6OfTheCommonControlsForItsArchitecture) {
  ASSERT_NE(ResourceModule(), nullptr);
  std::string manifest = ResourceBytes(MAKEINTRESOURCEW(1), RT_MANIFEST);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("version=\"1.0.0.0\""), std::string::npos);
  // The default architecture; the variable names another when the checked file is built for one.
  char architecture[16] = "amd64";
  GetEnvironmentVariableA("MACHINEDATA_MANIFEST_ARCHITECTURE", architecture, sizeof architecture);
  std::string expected = std::string("processorArchitecture=\"") + architecture + "\"";
  std::size_t first = manifest.find("processorArchitecture=");
  // If the first search finds nothing, first + 1 wraps to 0 and this search fails as well, so the
  // one assertion on second covers both.
  std::size_t second = manifest.find("processorArchitecture=", first + 1);
  ASSERT_NE(second, std::string::npos) << manifest;
  EXPECT_EQ(manifest.compare(first, expected.size(), expected), 0) << manifest;
  EXPECT_EQ(manifest.compare(second, expected.size(), expected), 0) << manifest;
}

TEST(VersionResource, NamesTheProduct) {
  // The version functions take a file name rather than a module handle, hence the path.
  std::wstring path = ResourceFile();
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  // A string that is not found comes back empty and so fails the checks below. The text found lies
  // inside info and is copied out.
  auto value = [&](const wchar_t* name) {
    wchar_t* text = nullptr;
    UINT length = 0;
    // 0409 is US English and 04B0 is code page 1200, Unicode; strings stored under another
    // language would not be found.
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) {
      return std::wstring();
    }
    return std::wstring(text);
  };
  EXPECT_EQ(value(L"ProductName"), L"machinedata");
  EXPECT_EQ(value(L"FileVersion"), L"1.0.0.0");
  EXPECT_FALSE(value(L"FileDescription").empty());
}

}  // namespace
