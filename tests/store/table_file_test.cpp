#include "store/table_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace orvane::store {
namespace {

constexpr std::int32_t kLen = 64;

struct Rec {
  std::int32_t id;
  std::int32_t parent;
  char text[kLen - 8];
};
static_assert(sizeof(Rec) == kLen);

Rec make(std::int32_t parent, const char* text) {
  Rec r{};
  r.parent = parent;
  std::strncpy(r.text, text, sizeof r.text - 1);
  return r;
}

std::int32_t headerWord(const std::string& path, int word) {
  std::string bytes = test::readFile(path);
  std::int32_t v = 0;
  std::memcpy(&v, bytes.data() + 4 * word, 4);
  return v;
}

std::vector<std::int32_t> ids(TableFile& t) {
  std::vector<std::int32_t> out;
  for (int i = 0; i < t.count(); ++i) out.push_back(static_cast<Rec*>(t.recordAt(i))->id);
  return out;
}

class TableFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string path = dir / "t.dat";
};

TEST_F(TableFileTest, NewFileStartsEmptyAndFirstAppendGetsIdOne) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  EXPECT_TRUE(t.isOpen());
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.lastId(), 0);
  EXPECT_EQ(t.recordAt(0), nullptr);
  // The file is sized for 500 records beyond the count, header zero.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 256 + 500 * kLen);
  EXPECT_EQ(headerWord(path, 0), 0);

  Rec r = make(7, "first");
  EXPECT_EQ(t.append(&r), 1);
  EXPECT_EQ(r.id, 1) << "the caller sees the new identifier";
  EXPECT_EQ(headerWord(path, 0), 1);
  EXPECT_EQ(headerWord(path, 1), 1);
  EXPECT_EQ(t.recordAt(1), nullptr) << "recordAt(count) is null";
  EXPECT_STREQ(static_cast<Rec*>(t.recordAt(0))->text, "first");
}

TEST_F(TableFileTest, IdentifiersOnlyGrowAndSurviveReopen) {
  {
    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1);
    for (int i = 0; i < 5; ++i) {
      Rec r = make(0, "x");
      t.append(&r);
    }
    ASSERT_EQ(t.remove(4), 1);  // the highest identifier
    ASSERT_EQ(t.count(), 4);
    Rec r = make(0, "after");
    t.append(&r);
    EXPECT_EQ(r.id, 6) << "a removed identifier is never given again";
    ASSERT_EQ(t.remove(0), 1);
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{2, 3, 4, 6}));
  }
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  EXPECT_EQ(t.count(), 4);
  EXPECT_EQ(t.lastId(), 6);
  EXPECT_EQ(ids(t), (std::vector<std::int32_t>{2, 3, 4, 6}));
  EXPECT_STREQ(static_cast<Rec*>(t.recordAt(3))->text, "after");
}

TEST_F(TableFileTest, UpdateNeverChangesTheIdentifierAndRemoveFirstKeepsOrder) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  for (const char* s : {"a", "b", "c", "d", "e"}) {
    Rec r = make(0, s);
    t.append(&r);
  }
  Rec fresh = make(0, "C");  // built from scratch: identifier 0
  ASSERT_EQ(t.update(2, &fresh), 1);
  EXPECT_EQ(ids(t), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  Rec copy = *static_cast<Rec*>(t.recordAt(0));
  EXPECT_EQ(t.append(t.recordAt(0)), 0) << "a record inside the mapping is refused";
  EXPECT_EQ(t.append(&copy), 6);
  EXPECT_EQ(t.removeFirst(2), 2);
  EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 4, 5, 6}));
  EXPECT_STREQ(static_cast<Rec*>(t.recordAt(0))->text, "C");
  t.close();
  ASSERT_EQ(t.openTable(path, kLen), 1);
  EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 4, 5, 6})) << "the updated record survives a reopen";
  EXPECT_EQ(t.removeFirst(10), 4);
  EXPECT_EQ(t.count(), 0);
}

TEST_F(TableFileTest, OutOfRangeIndexesWriteNothing) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  Rec r = make(1, "a");
  t.append(&r);
  std::string before = test::readFile(path);
  Rec bad = make(99, "overwrite");
  bad.id = 77;
  for (int index : {-1, 1, 1000}) {
    EXPECT_EQ(t.update(index, &bad), 0) << index;
    EXPECT_EQ(t.remove(index), 0) << index;
  }
  EXPECT_EQ(test::readFile(path), before) << "header and records untouched";
  EXPECT_EQ(t.count(), 1);
}

TEST_F(TableFileTest, UpdateKeepsTheStoredIdentifierWhateverTheCopyCarriesAndRemoveKeepsOrder) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  for (const char* s : {"a", "b", "c", "d"}) {
    Rec r = make(0, s);
    t.append(&r);
  }
  // Copies carrying the stored identifier, none, a neighbour's, one above the last, and a
  // negative one: the stored identifier 3 stays every time, in memory and in the file.
  const std::int32_t carried[] = {3, 0, 2, 4, 77, -3};
  for (std::int32_t c : carried) {
    Rec changed = make(0, ("C" + std::to_string(c)).c_str());
    changed.id = c;
    ASSERT_EQ(t.update(2, &changed), 1) << c;
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{1, 2, 3, 4})) << c;
    EXPECT_EQ(changed.id, c) << "the caller's copy is left as it was";
    EXPECT_STREQ(static_cast<Rec*>(t.recordById(3))->text, changed.text) << c;
    std::string bytes = test::readFile(path);
    std::int32_t onDisk = 0;
    std::memcpy(&onDisk, bytes.data() + 256 + 2 * kLen, 4);
    EXPECT_EQ(onDisk, 3) << c;
  }
  Rec changed = make(0, "C!");
  ASSERT_EQ(t.update(2, &changed), 1);
  ASSERT_EQ(t.remove(1), 1);
  ASSERT_EQ(t.count(), 3);
  EXPECT_STREQ(static_cast<Rec*>(t.recordAt(0))->text, "a");
  EXPECT_STREQ(static_cast<Rec*>(t.recordAt(1))->text, "C!");
  EXPECT_EQ(static_cast<Rec*>(t.recordAt(1))->id, 3);
  EXPECT_STREQ(static_cast<Rec*>(t.recordAt(2))->text, "d");
  // Removing the last record only lowers the count; the slot keeps its bytes.
  ASSERT_EQ(t.remove(2), 1);
  EXPECT_EQ(t.count(), 2);
  std::string bytes = test::readFile(path);
  EXPECT_EQ(std::string(bytes.data() + 256 + 2 * kLen + 8), "d");
}

TEST_F(TableFileTest, RemapsOnThe499thModificationWithRoomFor500More) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  const std::int64_t firstMap = t.mappedSize();
  for (int i = 0; i < 498; ++i) {
    Rec r = make(i, "r");
    ASSERT_EQ(t.append(&r), i + 1);
  }
  EXPECT_EQ(t.modificationCounter(), 499);
  EXPECT_EQ(t.mappedSize(), firstMap) << "498 modifications only flush";
  Rec r = make(498, "r");
  ASSERT_EQ(t.append(&r), 499);
  EXPECT_EQ(t.modificationCounter(), 1);
  EXPECT_EQ(t.mappedSize(), 256 + (499 + 500) * kLen);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 256 + (499 + 500) * kLen);
  EXPECT_EQ(t.count(), 499);
  EXPECT_EQ(t.lastId(), 499);
  for (int i = 0; i < 499; ++i) ASSERT_EQ(static_cast<Rec*>(t.recordAt(i))->parent, i);
  // Keeps going past the first remap.
  for (int i = 499; i < 1200; ++i) {
    Rec x = make(i, "r");
    ASSERT_EQ(t.append(&x), i + 1);
  }
  EXPECT_EQ(static_cast<Rec*>(t.recordById(1200))->parent, 1199);
}

TEST_F(TableFileTest, BinarySearchAndParentRuns) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  // parents: 1 1 2 2 2 1 3  (the trailing 1 is not next to the first run)
  for (int p : {1, 1, 2, 2, 2, 1, 3}) {
    Rec r = make(p, "g");
    t.append(&r);
  }
  t.remove(0);  // ids 2..7 remain
  for (std::int32_t id = 2; id <= 7; ++id) EXPECT_EQ(t.indexOfId(id), id - 2);
  for (std::int32_t id : {0, 1, 8, -5}) {
    EXPECT_EQ(t.indexOfId(id), -1);
    EXPECT_EQ(t.recordById(id), nullptr);
  }
  EXPECT_EQ(t.removeById(1), 0);

  EXPECT_EQ(t.firstIndexOfParent(2), 1);
  EXPECT_EQ(t.firstIndexOfParent(9), -1);
  std::vector<std::vector<char>> copies;
  EXPECT_EQ(t.copyAllOfParent(copies, 1), 0);
  ASSERT_EQ(copies.size(), 2u) << "copy takes every record of the parent";
  Rec last{};
  std::memcpy(&last, copies[1].data(), sizeof last);
  EXPECT_EQ(last.id, 6);
  EXPECT_EQ(t.copyAllOfParent(copies, 9), -1);
  EXPECT_TRUE(copies.empty());

  EXPECT_EQ(t.removeAllOfParent(1), 2) << "remove takes the same set copy took";
  EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 4, 5, 7}));
  EXPECT_EQ(t.removeById(4), 1);
  EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 5, 7}));
}

TEST_F(TableFileTest, UntrustworthyHeadersAreRefused) {
  struct Case {
    const char* name;
    std::int32_t count;
    std::int32_t last;
    std::size_t records;  // records actually present in the file
  };
  const Case cases[] = {
      {"negative count", -1, 5, 5},
      {"negative last id", 2, -3, 5},
      {"count past the end of the file", 10, 10, 3},
      {"count above last id", 4, 2, 5},
  };
  for (const auto& c : cases) {
    std::string bytes(256 + c.records * kLen, '\0');
    std::memcpy(bytes.data(), &c.count, 4);
    std::memcpy(bytes.data() + 4, &c.last, 4);
    test::writeFile(path, bytes);
    TableFile t;
    EXPECT_EQ(t.openTable(path, kLen), 0) << c.name;
    EXPECT_FALSE(t.isOpen()) << c.name;
    EXPECT_EQ(t.errorText(), "File(" + path + ") header invalid.") << c.name;
    EXPECT_EQ(test::readFile(path), bytes) << c.name << ": a refused file is left as it was";
  }
  test::writeFile(path, std::string(5, '\0'));
  TableFile t;
  EXPECT_EQ(t.openTable(path, kLen), 0) << "a file too short for its header";
}

TEST_F(TableFileTest, SecondWriterIsRefusedWithOpenMessage) {
  TableFile first;
  ASSERT_EQ(first.openTable(path, kLen), 1);
  TableFile second;
  EXPECT_EQ(second.openTable(path, kLen), 0);
  EXPECT_EQ(second.errorText(), "File(" + path + ") open failed.");
  first.close();
  EXPECT_EQ(second.openTable(path, kLen), 1);

  TableFile inMissingDir;
  EXPECT_EQ(inMissingDir.openTable(dir / "no/such/dir.dat", kLen), 0);
}

// A file laid out slot by slot: identifier and text of each record under the count.
struct Slot {
  std::int32_t id;
  const char* text;
};

std::string fileOf(std::int32_t last, const std::vector<Slot>& slots) {
  std::string bytes(256 + slots.size() * kLen, '\0');
  const std::int32_t count = static_cast<std::int32_t>(slots.size());
  std::memcpy(bytes.data(), &count, 4);
  std::memcpy(bytes.data() + 4, &last, 4);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Rec r = make(0, slots[i].text);
    r.id = slots[i].id;
    std::memcpy(bytes.data() + 256 + i * kLen, &r, kLen);
  }
  return bytes;
}

std::vector<std::string> texts(TableFile& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.count(); ++i) out.emplace_back(static_cast<Rec*>(t.recordAt(i))->text);
  return out;
}

// A remove killed half-way leaves a run of marked slots (negated identifiers) and maybe one
// record on both sides of it; the next open finishes the move, so the file holds each
// surviving record exactly once. The cases are the moments at which a kill can cut off
// remove(1) and removeFirst(3) of records a..e (identifiers 1..5).
TEST_F(TableFileTest, InterruptedRemoveIsFinishedOnOpen) {
  struct Case {
    const char* moment;
    std::vector<Slot> slots;
    std::vector<std::int32_t> ids;
  };
  const std::vector<std::int32_t> withoutB = {1, 3, 4, 5};
  const std::vector<std::int32_t> withoutABC = {4, 5};
  const Case cases[] = {
      {"remove(1): b marked", {{1, "a"}, {-2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}, withoutB},
      {"remove(1): c half copied over the mark", {{1, "a"}, {-2, "cb"}, {3, "c"}, {4, "d"}, {5, "e"}}, withoutB},
      {"remove(1): c copied beside its original", {{1, "a"}, {3, "c"}, {3, "c"}, {4, "d"}, {5, "e"}}, withoutB},
      {"remove(1): c moved, its slot marked", {{1, "a"}, {3, "c"}, {-3, "c"}, {4, "d"}, {5, "e"}}, withoutB},
      {"remove(1): all moved, count not lowered", {{1, "a"}, {3, "c"}, {4, "d"}, {5, "e"}, {-5, "e"}}, withoutB},
      {"removeFirst(3): marking cut short", {{-1, "a"}, {-2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}, {3, 4, 5}},
      {"removeFirst(3): all marked", {{-1, "a"}, {-2, "b"}, {-3, "c"}, {4, "d"}, {5, "e"}}, withoutABC},
      {"removeFirst(3): d copied across the marks", {{4, "d"}, {-2, "b"}, {-3, "c"}, {4, "d"}, {5, "e"}}, withoutABC},
      {"removeFirst(3): d moved", {{4, "d"}, {-2, "b"}, {-3, "c"}, {-4, "d"}, {5, "e"}}, withoutABC},
      {"removeFirst(3): all moved", {{4, "d"}, {5, "e"}, {-3, "c"}, {-4, "d"}, {-5, "e"}}, withoutABC},
  };
  const char* names[] = {"", "a", "b", "c", "d", "e"};
  for (const auto& c : cases) {
    test::writeFile(path, fileOf(5, c.slots));
    {
      TableFile t;
      ASSERT_EQ(t.openTable(path, kLen), 1) << c.moment << ": " << t.errorText();
      EXPECT_EQ(ids(t), c.ids) << c.moment;
      std::vector<std::string> expected;
      for (std::int32_t id : c.ids) expected.emplace_back(names[id]);
      EXPECT_EQ(texts(t), expected) << c.moment;
      EXPECT_EQ(t.lastId(), 5) << c.moment;
      EXPECT_EQ(headerWord(path, 0), static_cast<std::int32_t>(c.ids.size())) << c.moment << ": count on disk";
    }
    TableFile again;
    ASSERT_EQ(again.openTable(path, kLen), 1) << c.moment;
    EXPECT_EQ(ids(again), c.ids) << c.moment << ": a second open finds nothing more to do";
  }
}

// An update in place copies its record into the spare slot past the count, sets a redo note
// in the header, copies the record into place and clears the note. A kill inside the
// copy into place leaves the note: the next open copies the record again. A note that names
// another record, or none, changes nothing.
TEST_F(TableFileTest, InterruptedUpdateIsFinishedOnOpen) {
  struct Case {
    const char* moment;
    const char* inPlace;      // slot 1 as the kill left it
    std::uint64_t magic;      // the note's mark
    std::int32_t noteId;      // the identifier the note names
    const char* expected;     // slot 1 after the open
  } cases[] = {
      {"copy into place cut short", "B-nb", TableFile::kRedoMagic, 2, "B-new"},
      {"copy into place done, note not cleared", "B-new", TableFile::kRedoMagic, 2, "B-new"},
      {"note names another record", "b", TableFile::kRedoMagic, 3, "b"},
      {"note cleared", "b", 0, 2, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    // Three records, the copy in the spare slot after them and the note in the header.
    std::string bytes = fileOf(3, {{1, "a"}, {2, c.inPlace}, {3, "c"}});
    Rec copy = make(0, "B-new");
    copy.id = 0;
    bytes.append(reinterpret_cast<const char*>(&copy), kLen);
    const std::int32_t index = 1;
    std::memcpy(bytes.data() + TableFile::kRedoNoteOffset, &c.magic, 8);
    std::memcpy(bytes.data() + TableFile::kRedoNoteOffset + 8, &index, 4);
    std::memcpy(bytes.data() + TableFile::kRedoNoteOffset + 12, &c.noteId, 4);
    test::writeFile(path, bytes);
    {
      TableFile t;
      ASSERT_EQ(t.openTable(path, kLen), 1) << t.errorText();
      EXPECT_EQ(texts(t), (std::vector<std::string>{"a", c.expected, "c"}));
      EXPECT_EQ(ids(t), (std::vector<std::int32_t>{1, 2, 3}));
    }
    std::uint64_t left = 1;
    std::memcpy(&left, test::readFile(path).data() + TableFile::kRedoNoteOffset, 8);
    EXPECT_EQ(left, 0u) << "the note is cleared";
    TableFile again;
    ASSERT_EQ(again.openTable(path, kLen), 1);
    EXPECT_EQ(texts(again), (std::vector<std::string>{"a", c.expected, "c"}));
  }

  // A finished update leaves no note behind.
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  Rec r = make(0, "C-new");
  ASSERT_EQ(t.update(2, &r), 1);
  ASSERT_EQ(t.updateInPlace(0, &r), 1);
  ASSERT_EQ(t.flush(), 1);
  EXPECT_EQ(texts(t), (std::vector<std::string>{"C-new", "b", "C-new"}));
  std::uint64_t left = 1;
  std::memcpy(&left, test::readFile(path).data() + TableFile::kRedoNoteOffset, 8);
  EXPECT_EQ(left, 0u);
}

// What no remove can leave is a damaged or foreign file: it is refused, and not a byte of it
// changes (its size included: the file is not even grown for the mapping). Before, such
// records were dropped as if a remove had been cut off.
TEST_F(TableFileTest, DamagedRecordsAreRefusedAndLeftUntouched) {
  struct Case {
    const char* what;
    std::vector<Slot> slots;
  };
  const Case cases[] = {
      {"identifier 0 in the middle", {{1, "a"}, {0, "b"}, {3, "c"}}},
      {"identifier 0 at the end", {{1, "a"}, {2, "b"}, {0, "c"}}},
      {"identifier 0 before marks", {{1, "a"}, {0, "b"}, {-3, "c"}, {4, "d"}}},
      {"twins that differ", {{1, "a"}, {2, "b"}, {2, "B"}, {3, "c"}}},
      {"twins across marks that differ", {{4, "d"}, {-2, "b"}, {-3, "c"}, {4, "x"}, {5, "e"}}},
      {"twins apart", {{1, "a"}, {2, "b"}, {3, "c"}, {2, "b"}}},
      {"twins beside each other after marks", {{-1, "a"}, {2, "b"}, {2, "b"}, {3, "c"}}},
      {"a mark after twins", {{1, "a"}, {2, "b"}, {2, "b"}, {-3, "c"}, {4, "d"}}},
      {"three of one record", {{1, "a"}, {2, "b"}, {2, "b"}, {2, "b"}}},
      {"identifiers out of order", {{2, "b"}, {1, "a"}, {3, "c"}}},
      {"identifier above the last", {{1, "a"}, {2, "b"}, {9, "i"}}},
      {"two runs of marks", {{1, "a"}, {-2, "b"}, {3, "c"}, {-4, "d"}, {5, "e"}}},
      {"marks out of order", {{1, "a"}, {-3, "c"}, {-2, "b"}, {4, "d"}}},
      {"a mark above the record after it", {{1, "a"}, {-4, "d"}, {3, "c"}}},
      {"a mark above the last identifier", {{1, "a"}, {-9, "i"}}},
  };
  for (const auto& c : cases) {
    const std::string bytes = fileOf(5, c.slots);
    test::writeFile(path, bytes);
    TableFile t;
    EXPECT_EQ(t.openTable(path, kLen), 0) << c.what;
    EXPECT_FALSE(t.isOpen()) << c.what;
    EXPECT_EQ(t.errorText(), "File(" + path + ") records invalid.") << c.what;
    EXPECT_EQ(test::readFile(path), bytes) << c.what << ": the file is left as it was";
  }
}

// Disk calls whose `failAt`-th write-back (counting from 1) fails with EIO; the others are
// real.
TableFile::DiskCalls syncFailingAt(int failAt) {
  auto calls = std::make_shared<int>(0);
  return {[calls, failAt](void* address, std::size_t length) {
            if (++*calls == failAt) return EIO;
            return msync(address, length, MS_SYNC) == 0 ? 0 : errno;
          },
          {}};
}

// A write-back that fails after the change is made reports the change, negated, and not
// "nothing changed": a caller that repeated it would store the record twice or remove the
// next one. Memory and file agree afterwards, and the system's reason is at hand.
TEST_F(TableFileTest, FailedWriteBackStillReportsTheChangeMade) {
  enum Op { Append, Update, Remove, RemoveFirst };
  struct Case {
    const char* what;
    Op op;
    int arg;     // index, or how many for removeFirst
    int failAt;  // 1: the records' write-back, 2: the header's (records first); 0: none
    int result;
    std::vector<std::int32_t> ids;
  };
  const Case cases[] = {
      {"append, record pages fail: nothing stored", Append, 0, 1, 0, {1, 2, 3, 4, 5}},
      {"append, header fails: stored", Append, 0, 2, -6, {1, 2, 3, 4, 5, 6}},
      {"update fails: changed", Update, 2, 1, -1, {1, 2, 3, 4, 5}},
      {"remove in the middle, records fail", Remove, 1, 1, -1, {1, 3, 4, 5}},
      {"remove in the middle, header fails", Remove, 1, 2, -1, {1, 3, 4, 5}},
      {"remove the last, header fails", Remove, 4, 1, -1, {1, 2, 3, 4}},
      {"removeFirst, records fail", RemoveFirst, 2, 1, -2, {3, 4, 5}},
      {"removeFirst, header fails", RemoveFirst, 2, 2, -2, {3, 4, 5}},
      {"append, nothing fails", Append, 0, 0, 6, {1, 2, 3, 4, 5, 6}},
      {"remove, nothing fails", Remove, 1, 0, 1, {1, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    ::unlink(path.c_str());
    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1);
    for (const char* s : {"a", "b", "c", "d", "e"}) {
      Rec r = make(0, s);
      ASSERT_GT(t.append(&r), 0);
    }
    t.setDiskCalls(syncFailingAt(c.failAt));
    Rec r = make(0, "new");
    int result = 0;
    switch (c.op) {
      case Append: result = t.append(&r); break;
      case Update: result = t.update(c.arg, &r); break;
      case Remove: result = t.remove(c.arg); break;
      case RemoveFirst: result = t.removeFirst(c.arg); break;
    }
    EXPECT_EQ(result, c.result) << c.what;
    if (c.failAt != 0) {
      EXPECT_EQ(t.ioError(), EIO) << c.what;
      EXPECT_EQ(t.ioErrorText(), std::strerror(EIO)) << c.what;
    } else {
      EXPECT_EQ(t.ioError(), 0) << c.what;
    }
    if (c.op == Append) {
      EXPECT_EQ(r.id, result == 0 ? 0 : 6) << c.what << ": the caller sees the identifier once stored";
    }
    EXPECT_EQ(ids(t), c.ids) << c.what;
    if (c.op == Update) {
      EXPECT_STREQ(static_cast<Rec*>(t.recordAt(c.arg))->text, "new") << c.what;
    }
    EXPECT_EQ(headerWord(path, 0), t.count()) << c.what << ": the header in the file follows memory";
    const std::vector<std::string> inMemory = texts(t);
    const std::int32_t last = t.lastId();

    t.close();
    TableFile again;
    ASSERT_EQ(again.openTable(path, kLen), 1) << c.what << ": " << again.errorText();
    EXPECT_EQ(ids(again), c.ids) << c.what;
    EXPECT_EQ(texts(again), inMemory) << c.what;
    EXPECT_EQ(again.lastId(), last) << c.what;
    Rec next = make(0, "next");
    EXPECT_EQ(again.append(&next), static_cast<int>(c.ids.size()) + 1) << c.what;
    EXPECT_EQ(next.id, last + 1) << c.what;
  }
}

// A batch gets the next identifiers in order, with one write-back of its records and then one
// of the header; a failed records' write-back stores nothing, a failed header's stores all.
TEST_F(TableFileTest, AppendManyStoresABatchUnderTheNextIdentifiers) {
  struct Case {
    const char* what;
    int n;
    int failAt;  // 1: the records' write-back, 2: the header's; 0: none
    int result;
    int syncs;   // write-backs the call makes
  };
  const Case cases[] = {
      {"three", 3, 0, 8, 2},
      {"one", 1, 0, 6, 2},
      {"record pages fail: nothing stored", 3, 1, 0, 1},
      {"header fails: stored", 3, 2, -8, 2},
      {"none", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1);
    for (const char* text : {"a", "b", "c", "d", "e"}) {
      Rec r = make(0, text);
      ASSERT_GT(t.append(&r), 0);
    }
    // Which ranges are written back, in order: every record before the header.
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>();
    const TableFile::DiskCalls failing = syncFailingAt(c.failAt);
    char* const base = static_cast<char*>(t.recordAt(0)) - TableFile::kHeaderSize;
    t.setDiskCalls({[ranges, failing, base](void* address, std::size_t length) {
                      ranges->emplace_back(static_cast<std::size_t>(static_cast<char*>(address) - base), length);
                      return failing.sync(address, length);
                    },
                    {}});
    std::vector<Rec> batch;
    for (int i = 0; i < c.n; ++i) batch.push_back(make(100 + i, "new"));
    batch.resize(std::max(c.n, 1));  // a valid address even for none
    batch[0].id = c.n > 0 ? 77 : 0;  // whatever the caller's copies carry
    EXPECT_EQ(t.appendMany(batch.data(), c.n), c.result);
    ASSERT_EQ(static_cast<int>(ranges->size()), c.syncs);
    const bool stored = c.result != 0;
    std::vector<std::int32_t> expected = {1, 2, 3, 4, 5};
    for (int i = 0; stored && i < c.n; ++i) expected.push_back(6 + i);
    EXPECT_EQ(ids(t), expected);
    EXPECT_EQ(t.lastId(), static_cast<std::int32_t>(expected.size()));
    if (c.n > 0) {
      // The records' pages, then the header's page.
      const std::size_t first = TableFile::kHeaderSize + 5 * kLen;
      EXPECT_LE((*ranges)[0].first, first);
      EXPECT_GE((*ranges)[0].first + (*ranges)[0].second, first + static_cast<std::size_t>(c.n) * kLen);
      if (c.syncs == 2) { EXPECT_EQ((*ranges)[1].first, 0u); }
    }
    for (int i = 0; i < c.n; ++i) {
      EXPECT_EQ(batch[static_cast<std::size_t>(i)].id, stored ? 6 + i : (i == 0 ? 77 : 0))
          << "the caller sees the identifiers once stored, and its copies untouched otherwise";
      if (stored) { EXPECT_EQ(static_cast<Rec*>(t.recordById(6 + i))->parent, 100 + i); }
    }
    if (c.failAt != 0) { EXPECT_EQ(t.ioErrorText(), std::strerror(EIO)); }
    EXPECT_EQ(headerWord(path, 0), t.count());
    EXPECT_EQ(headerWord(path, 1), t.lastId());

    t.close();
    TableFile again;
    ASSERT_EQ(again.openTable(path, kLen), 1) << again.errorText();
    EXPECT_EQ(ids(again), expected);
    Rec next = make(0, "next");
    EXPECT_EQ(again.append(&next), static_cast<int>(expected.size()) + 1);
  }
}

TEST_F(TableFileTest, AppendManyRefusesRecordsFromItsOwnMappingAndAClosedTable) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  std::vector<Rec> two = {make(1, "a"), make(2, "b")};
  ASSERT_EQ(t.appendMany(two.data(), 2), 2);
  // Both stored records handed back in: they would be renumbered in place.
  EXPECT_EQ(t.appendMany(t.recordAt(0), 2), 0);
  EXPECT_EQ(ids(t), (std::vector<std::int32_t>{1, 2}));
  t.close();
  EXPECT_EQ(t.appendMany(two.data(), 2), 0);
}

// A batch larger than the room left grows the file and maps it again before anything is
// stored, with the whole reserve past the batch; a batch that fits leaves the mapping, and
// counts as its records towards the next remap, so single appends still always find room.
TEST_F(TableFileTest, AppendManyGrowsFirstAndKeepsTheReserve) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  // Write-backs succeed at once (fast); the file grows for real.
  t.setDiskCalls({[](void*, std::size_t) { return 0; }, {}});
  std::int32_t parent = 0;
  auto single = [&] {
    Rec r = make(parent++, "s");
    return t.append(&r);
  };
  auto many = [&](int n) {
    std::vector<Rec> batch;
    for (int i = 0; i < n; ++i) batch.push_back(make(parent++, "m"));
    return t.appendMany(batch.data(), n);
  };
  for (int i = 0; i < 10; ++i) ASSERT_EQ(single(), i + 1);
  ASSERT_EQ(many(600), 610) << "more than the 490 places left";
  EXPECT_EQ(t.mappedSize(), 256 + (10 + 600 + 500) * kLen);
  EXPECT_EQ(t.modificationCounter(), 1);
  ASSERT_EQ(many(480), 1090) << "fits: no new mapping";
  EXPECT_EQ(t.mappedSize(), 256 + (10 + 600 + 500) * kLen);
  EXPECT_EQ(t.modificationCounter(), 481);
  // 20 places left: the 19th single append is the 499th modification and maps again.
  for (int i = 0; i < 18; ++i) ASSERT_EQ(single(), 1091 + i);
  EXPECT_EQ(t.mappedSize(), 256 + (10 + 600 + 500) * kLen);
  ASSERT_EQ(single(), 1109);
  EXPECT_EQ(t.mappedSize(), 256 + (1109 + 500) * kLen);
  // A batch that would reach the 499th modification maps first, though it fits.
  for (int i = 0; i < 5; ++i) ASSERT_GT(single(), 0);
  ASSERT_EQ(many(495), 1609);
  EXPECT_EQ(t.mappedSize(), 256 + (1609 + 500) * kLen);
  for (int i = 0; i < 600; ++i) ASSERT_GT(single(), 0);

  const int count = t.count();
  ASSERT_EQ(count, 2209);
  t.close();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  TableFile again;
  ASSERT_EQ(again.openTable(path, kLen), 1) << again.errorText();
  ASSERT_EQ(again.count(), count);
  for (int i = 0; i < count; ++i) {
    const Rec* r = static_cast<Rec*>(again.recordAt(i));
    ASSERT_EQ(r->id, i + 1);
    ASSERT_EQ(r->parent, i);
  }
}

// A batch that cannot get its room stores nothing, says why, and leaves the table open on
// its old mapping: single appends and batches that fit go on.
TEST_F(TableFileTest, AppendManyThatCannotGrowStoresNothingAndStaysOpen) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  int closed = 0;
  t.setClosedHook([&closed](const TableFile&) { ++closed; });
  t.setDiskCalls({{}, [](int, std::int64_t) { return ENOSPC; }});
  Rec one = make(1, "one");
  ASSERT_EQ(t.append(&one), 1);
  std::vector<Rec> big(600, make(2, "big"));
  EXPECT_EQ(t.appendMany(big.data(), 600), 0);
  EXPECT_EQ(t.ioError(), ENOSPC);
  EXPECT_EQ(big[0].id, 0);
  EXPECT_TRUE(t.isOpen());
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(t.mappedSize(), 256 + 500 * kLen);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 256 + 500 * kLen);

  Rec two = make(2, "two");
  EXPECT_EQ(t.append(&two), 2);
  std::vector<Rec> small(10, make(3, "small"));
  EXPECT_EQ(t.appendMany(small.data(), 10), 12);
  EXPECT_EQ(small[9].id, 12);
  t.close();
  TableFile again;
  ASSERT_EQ(again.openTable(path, kLen), 1);
  EXPECT_EQ(again.count(), 12);
}

// A set of identifiers leaves in one pass, in any order, absent ones ignored; the others keep
// their order and everything holds after a reopen. A failed write-back reports the removal
// made, negated.
TEST_F(TableFileTest, RemoveIdsTakesASetInOnePass) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> remove;
    int failAt;
    int result;
    std::vector<std::int32_t> ids;
  };
  const Case cases[] = {
      {"scattered", {2, 4, 7}, 0, 3, {1, 3, 5, 6, 8}},
      {"unordered, with absent ids", {8, 99, 1, 0, -3, 5}, 0, 3, {2, 3, 4, 6, 7}},
      {"a run at the front", {1, 2, 3}, 0, 3, {4, 5, 6, 7, 8}},
      {"the last only", {8}, 0, 1, {1, 2, 3, 4, 5, 6, 7}},
      {"all", {1, 2, 3, 4, 5, 6, 7, 8}, 0, 8, {}},
      {"none present", {42}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"empty", {}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"records fail", {3, 6}, 1, -2, {1, 2, 4, 5, 7, 8}},
      {"header fails", {3, 6}, 2, -2, {1, 2, 4, 5, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1);
    for (const char* text : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
      Rec r = make(0, text);
      ASSERT_GT(t.append(&r), 0);
    }
    t.setDiskCalls(syncFailingAt(c.failAt));
    EXPECT_EQ(t.removeIds(c.remove), c.result);
    EXPECT_EQ(ids(t), c.ids);
    std::vector<std::string> expectedTexts;
    for (std::int32_t id : c.ids) expectedTexts.emplace_back(1, static_cast<char>('a' + id - 1));
    EXPECT_EQ(texts(t), expectedTexts) << "each record moved with its own bytes";
    EXPECT_EQ(headerWord(path, 0), t.count());
    t.close();
    TableFile again;
    ASSERT_EQ(again.openTable(path, kLen), 1) << again.errorText();
    EXPECT_EQ(ids(again), c.ids);
    EXPECT_EQ(texts(again), expectedTexts);
    EXPECT_EQ(again.lastId(), 8);
  }
}

// When the 499th modification cannot grow the file, the modification itself is made and
// reported as made; then the table is closed, the closed hook hears of it with the system's
// reason, later calls change nothing, and every record is still in the file.
TEST_F(TableFileTest, FailedGrowthClosesTheTableAfterTheChangeAndSaysSo) {
  enum Op { Append, Update, Remove };
  struct Case {
    const char* what;
    Op op;
    int result;
    int count;  // records in the file afterwards
    std::int32_t last;
  };
  const Case cases[] = {
      {"append", Append, 499, 499, 499},
      {"update", Update, 1, 498, 498},
      {"remove", Remove, 1, 497, 498},
  };
  for (const auto& c : cases) {
    ::unlink(path.c_str());
    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1);
    int closed = 0;
    t.setClosedHook([&](const TableFile& table) {
      ++closed;
      EXPECT_FALSE(table.isOpen()) << c.what;
      EXPECT_EQ(table.errorText(), "File(" + path + ") mapping failed.") << c.what;
      EXPECT_EQ(table.ioErrorText(), std::strerror(ENOSPC)) << c.what;
    });
    // Write-backs succeed at once (fast); growing fails as on a full disk.
    t.setDiskCalls({[](void*, std::size_t) { return 0; }, [](int, std::int64_t) { return ENOSPC; }});
    for (int i = 0; i < 498; ++i) {
      Rec r = make(i, "r");
      ASSERT_EQ(t.append(&r), i + 1) << c.what;
    }
    ASSERT_EQ(closed, 0) << c.what;
    Rec r = make(0, "x");
    switch (c.op) {
      case Append: EXPECT_EQ(t.append(&r), c.result) << c.what; break;
      case Update: EXPECT_EQ(t.update(0, &r), c.result) << c.what; break;
      case Remove: EXPECT_EQ(t.remove(0), c.result) << c.what; break;
    }
    EXPECT_EQ(closed, 1) << c.what;
    EXPECT_FALSE(t.isOpen()) << c.what;
    EXPECT_EQ(t.count(), 0) << c.what;
    Rec more = make(0, "more");
    EXPECT_EQ(t.append(&more), 0) << c.what;
    EXPECT_EQ(t.update(0, &more), 0) << c.what;
    EXPECT_EQ(t.remove(0), 0) << c.what;
    EXPECT_EQ(t.removeFirst(1), 0) << c.what;
    EXPECT_EQ(closed, 1) << c.what << ": reported once";

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 256 + 500 * kLen) << c.what << ": the file did not grow";
    TableFile reader;
    ASSERT_EQ(reader.openReadOnly(path, kLen), 1) << c.what;
    EXPECT_EQ(reader.count(), c.count) << c.what;
    EXPECT_EQ(reader.lastId(), c.last) << c.what;
  }
}

// The same with the system's own growth: a file size limit makes it fail as a full disk
// would (in a child process, which the limit and its signal must not outlive).
TEST_F(TableFileTest, FileSizeLimitClosesTheTableWithTheSystemsReason) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{40000, 40000};  // room for the first mapping (32256 bytes), not the second
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    TableFile t;
    if (t.openTable(path, kLen) != 1) _exit(11);
    int closed = 0;
    t.setClosedHook([&closed](const TableFile&) { ++closed; });
    t.setDiskCalls({[](void*, std::size_t) { return 0; }, {}});
    for (int i = 0; i < 498; ++i) {
      Rec r = make(i, "r");
      if (t.append(&r) != i + 1) _exit(12);
    }
    Rec r = make(498, "r");
    if (t.append(&r) != 499) _exit(13);
    if (t.isOpen() || closed != 1) _exit(14);
    if (t.ioError() != EFBIG || t.ioErrorText() != std::strerror(EFBIG)) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 limit, 11 open, 12 appends, 13 the 499th, 14 still open, 15 reason";
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  EXPECT_EQ(t.count(), 499);
}

}  // namespace
}  // namespace orvane::store

namespace orvane::store {
namespace {

TEST(TableFileReadOnlyTest, ReadsBesideARunningWriterAndRefusesChanges) {
  test::TempDir dir;
  const std::string path = dir / "t.dat";
  TableFile writer;
  ASSERT_EQ(writer.openTable(path, kLen), 1);
  for (const char* s : {"a", "b"}) {
    Rec r = make(1, s);
    writer.append(&r);
  }
  TableFile reader;
  ASSERT_EQ(reader.openReadOnly(path, kLen), 1) << "the writer's lock does not stop a reader";
  EXPECT_EQ(reader.count(), 2);
  EXPECT_STREQ(static_cast<Rec*>(reader.recordById(2))->text, "b");
  Rec r = make(1, "c");
  EXPECT_EQ(reader.append(&r), 0);
  EXPECT_EQ(reader.update(0, &r), 0);
  EXPECT_EQ(reader.remove(0), 0);
  EXPECT_EQ(writer.count(), 2);
  EXPECT_EQ(reader.openReadOnly(dir / "missing.dat", kLen), 0);
}

}  // namespace
}  // namespace orvane::store
