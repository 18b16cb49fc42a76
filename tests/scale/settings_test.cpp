// balanceset.ini and the rules of the settings dialog.
#include "scale/scale_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace orvane::scale {
namespace {

// Copies the block's raw bytes into a string so that it can be compared byte for byte with file
// contents, embedded NULs included.
std::string fileOf(const store::ScaleBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// Each field gets a distinct value, so a field written at the wrong offset or in the wrong byte
// order breaks the comparison; portIndex's four different bytes show the order.
TEST(ScaleSettingsFile, FieldsSitAtTheirOffsetsLittleEndian) {
  ScaleSettings s;
  s.enabled = 1;
  s.scaleType = 15;
  s.dataBits = 7;
  s.dataLength = 10;
  s.stopBits = 1;
  s.startChar = 0x02;
  s.transferMode = 1;
  s.parity = 3;
  s.portIndex = 0x01020304;
  s.baud = 9600;
  s.device = "/dev/ttyUSB0";
  const store::ScaleBlock b = s.toBlock();
  // The expected file is a 20-byte fixed part followed by the device path, padded with NULs to 64
  // bytes, for 84 bytes in all.
  const std::string expected =
      std::string("\x01\x00\x00\x00\x0F\x07\x0A\x01\x02\x00\x01\x03\x04\x03\x02\x01\x80\x25\x00\x00", 20) +
      "/dev/ttyUSB0" + std::string(64 - 12, '\0');
  EXPECT_EQ(fileOf(b), expected);
  const ScaleSettings back = ScaleSettings::fromBlock(b);
  // A round trip through fromBlock and toBlock must give back the same block, reserved bytes
  // included.
  EXPECT_EQ(back.toBlock(), b);
  EXPECT_EQ(back.device, "/dev/ttyUSB0");
}

TEST(ScaleSettingsFile, MissingOrWrongSizedFileLeavesTheDefaults) {
  test::TempDir home;
  ScaleSettings changed;
  changed.enabled = 1;
  changed.baud = 9600;
  changed.scaleType = 4;
  const std::string good = fileOf(changed.toBlock());
  // Four contents: empty means the file is removed, then one byte short (83), one byte over (85),
  // and the exact 84 bytes.
  for (const std::string& content : {std::string(), good.substr(0, 83), good + '\0', good}) {
    SCOPED_TRACE(content.size());
    if (content.empty()) {
      std::filesystem::remove(home / "balanceset.ini");
    } else {
      test::writeFile(home / "balanceset.ini", content);
    }
    // Preset to true so that the test shows the loader clears the flag itself when it cannot use
    // the file.
    bool read = true;
    const ScaleSettings s = loadScaleSettings(home.path(), &read);
    EXPECT_EQ(read, content.size() == 84);
    if (content.size() == 84) {
      EXPECT_EQ(s.baud, 9600);
      EXPECT_EQ(s.scaleType, 4);
      continue;
    }
    // Any file that is not exactly 84 bytes leaves every field at its default, not just a partial
    // read.
    EXPECT_EQ(s.toBlock(), store::defaultScaleBlock());
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.dataLength, 18);
    EXPECT_EQ(s.startChar, 0x3D);
    EXPECT_EQ(s.baud, 1200);
    EXPECT_EQ(s.devicePath(), "/dev/ttyS0");
  }
}

TEST(ScaleSettingsFile, SaveAppliesTheRulesAndWritesEightyFourBytes) {
  test::TempDir home;
  // length and start are what the caller passes; storedLength and storedStart are what remains
  // after save applies the type's rules.
  struct Case {
    int type;
    int length;
    int storedLength;
    std::uint8_t start;
    std::uint8_t storedStart;
  } cases[] = {
      {6, 12, 8, '=', '='},    // type 6 takes 3..8
      {6, 2, 3, '=', '='},
      {6, 5, 5, '=', '='},
      {0, 40, 30, '=', '='},   // the cap of 30
      {0, 30, 30, 0, 0},
      {16, 17, 17, '=', 0x02}, // type 16 always starts with STX
  };
  for (const Case& c : cases) {
    // The trace key joins type and length; for example, type 6 with length 12 shows as 6012.
    SCOPED_TRACE(c.type * 1000 + c.length);
    ScaleSettings s;
    s.scaleType = static_cast<std::uint8_t>(c.type);
    s.dataLength = static_cast<std::uint8_t>(c.length);
    s.startChar = c.start;
    // The settings are passed by reference, and save clamps dataLength and the start character in
    // place before writing.
    ASSERT_EQ(saveScaleSettings(home.path(), s), 1);
    EXPECT_EQ(s.dataLength, c.storedLength) << "the caller sees what was stored";
    const std::string file = test::readFile(home / "balanceset.ini");
    ASSERT_EQ(file.size(), 84u);
    // Offset 6 of the file holds dataLength and offset 8 holds startChar.
    EXPECT_EQ(static_cast<std::uint8_t>(file[6]), c.storedLength);
    EXPECT_EQ(static_cast<std::uint8_t>(file[8]), c.storedStart);
  }
  ScaleSettings s;
  // The write fails when the directory does not exist, and save then returns 0.
  EXPECT_EQ(saveScaleSettings(home / "no/such/dir", s), 0);
}

TEST(ScaleSettingsFile, DevicePathLivesInTheReservedBytes) {
  ScaleSettings s;
  s.portIndex = 3;
  // Without a device, portIndex n maps to /dev/ttyS<n>; a negative index or 1024 gives an empty
  // path.
  EXPECT_EQ(s.devicePath(), "/dev/ttyS3") << "old files read the same";
  s.portIndex = -1;
  EXPECT_EQ(s.devicePath(), "");
  s.portIndex = 1024;
  EXPECT_EQ(s.devicePath(), "") << "COM1025 is beyond the last port";
  s.device = "/dev/ttyACM0";
  // A non-empty device takes precedence over portIndex.
  EXPECT_EQ(s.devicePath(), "/dev/ttyACM0");
  // A path that would take the terminating NUL's place is not written at all.
  s.device = std::string(64, 'p');
  // Byte 20 is the first byte of the device area, so a zero there means nothing was written.
  EXPECT_EQ(s.toBlock()[20], 0);
  // A file whose 64 bytes have no NUL gives a path that ends with them.
  store::ScaleBlock b = store::defaultScaleBlock();
  // Bytes 20 through 83 are the device area.
  for (std::size_t i = 20; i < 84; ++i) b[i] = 'q';
  EXPECT_EQ(ScaleSettings::fromBlock(b).device, std::string(64, 'q'));
}

// chunkSize is twice dataLength, capped at 120: 18 gives 36, 60 and above give 120, 0 gives 0.
// Parity codes 0 to 3 map to N, O, E, M; stop codes 0 and 1 map to 1 and 1.5, and any other to 2.
TEST(ScaleSettingsText, LineSettingsAndChunkSize) {
  struct Case {
    int baud, data, parity, stop, length;
    const char* text;
    int chunk;
  } cases[] = {
      {1200, 8, 0, 0, 18, "baud=1200 data=8 parity=N stop=1", 36},
      {9600, 7, 1, 1, 60, "baud=9600 data=7 parity=O stop=1.5", 120},
      {600, 8, 2, 2, 61, "baud=600 data=8 parity=E stop=2", 120},
      {600, 8, 3, 9, 255, "baud=600 data=8 parity=M stop=2", 120},  // any other stop code: 2
      {4800, 8, 4, 0, 0, "baud=4800 data=8 parity=N stop=1", 0},    // a parity above 3 is N
      {1200, 8, 200, 0, 1, "baud=1200 data=8 parity=N stop=1", 2},
  };
  for (const Case& c : cases) {
    ScaleSettings s;
    s.baud = c.baud;
    s.dataBits = static_cast<std::uint8_t>(c.data);
    s.parity = static_cast<std::uint8_t>(c.parity);
    s.stopBits = static_cast<std::uint8_t>(c.stop);
    s.dataLength = static_cast<std::uint8_t>(c.length);
    EXPECT_EQ(s.lineSettingsText(), c.text);
    EXPECT_EQ(s.chunkSize(), c.chunk) << c.length;
  }
}

// Only "0x" or "0X" followed by two hex digits, or a single ASCII character, is accepted; anything
// else, a trailing space included, returns current unchanged.
TEST(ScaleSettingsDialogRules, StartCharacterEntry) {
  struct Case {
    std::u16string entry;
    std::uint8_t current;
    std::uint8_t stored;
  } cases[] = {
      {u"0x0d", '=', 0x0D},
      {u"0X3D", 0, 0x3D},
      {u"=", 0, '='},
      {u"ab", '=', '='},    // two characters: unchanged
      {u"", '=', '='},
      {u"0xZZ", '=', '='},
      {u"0x0d ", '=', '='},
      {u"称", '=', '='},    // a non-ASCII character keeps the old value
      {u"\u00e9", '=', '='},
  };
  for (const Case& c : cases) {
    // The UTF-16 entry is narrowed to std::string only to label a failing case.
    EXPECT_EQ(parseStartChar(c.entry, c.current), c.stored) << std::string(c.entry.begin(), c.entry.end());
  }
  EXPECT_EQ(startCharText('='), "=");
  EXPECT_EQ(startCharText(0x0D), "0x0D");
  EXPECT_EQ(startCharText(0x02), "0x02");
  // Code 14 comes back as the raw byte, while 0, 2, 13 and 127 are shown in hex.
  EXPECT_EQ(startCharText(14), std::string(1, '\x0E'));
  EXPECT_EQ(startCharText(127), "0x7F");
  EXPECT_EQ(startCharText(0), "0x00");
}

// s starts from line values that differ from every preset, so each preset that is applied shows.
TEST(ScaleSettingsDialogRules, ChoosingATypePresetsItsLine) {
  ScaleSettings s;
  s.parity = 2;
  s.portIndex = 4;
  s.stopBits = 2;
  s.baud = 9600;
  s.dataBits = 7;
  s.transferMode = 1;
  s.device = "/dev/ttyUSB0";
  ScaleSettings nine = s;
  chooseScaleType(nine, 9);
  EXPECT_EQ(nine.lineSettingsText(), "baud=600 data=8 parity=N stop=1");
  EXPECT_EQ(nine.portIndex, 0);
  EXPECT_EQ(nine.startChar, 0);
  EXPECT_EQ(nine.dataLength, 14);
  EXPECT_EQ(nine.transferMode, 0);
  // Type 9 resets the line to 600 8N1 on COM1, with start 0, length 14 and continuous transfer.
  EXPECT_EQ(nine.device, "/dev/ttyUSB0") << "a chosen adapter stays chosen";
  ScaleSettings fifteen = s;
  chooseScaleType(fifteen, 15);
  EXPECT_EQ(fifteen.dataLength, 10);
  EXPECT_EQ(fifteen.baud, 600);
  ScaleSettings sixteen = s;
  // Type 16 keeps the baud but forces STX as the start character and a length of 17.
  chooseScaleType(sixteen, 16);
  EXPECT_EQ(sixteen.lineSettingsText(), "baud=9600 data=8 parity=N stop=1") << "baud unchanged";
  EXPECT_EQ(sixteen.startChar, 0x02);
  EXPECT_EQ(sixteen.dataLength, 17);
  ScaleSettings four = s;
  chooseScaleType(four, 4);
  EXPECT_EQ(four.scaleType, 4);
  // The type is put back so that the comparison shows every other field unchanged.
  four.scaleType = s.scaleType;
  EXPECT_EQ(four.toBlock(), s.toBlock()) << "other types change only the type";
  EXPECT_EQ(scaleTypeName(16), u"G-型[梅特勒-托利多]");
  EXPECT_EQ(scaleTypeName(17), u"");
  // portName takes a zero-based index, so 0 is COM1 and 31 is COM32.
  EXPECT_EQ(portName(0), "COM1");
  EXPECT_EQ(portName(31), "COM32");
}

}  // namespace
}  // namespace orvane::scale
