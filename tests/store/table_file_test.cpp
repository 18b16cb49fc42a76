#include "store/table_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

TEST_F(TableFileTest, UpdateKeepsCallersIdentifierAndRemoveKeepsOrder) {
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  for (const char* s : {"a", "b", "c", "d"}) {
    Rec r = make(0, s);
    t.append(&r);
  }
  Rec changed = *static_cast<Rec*>(t.recordAt(2));
  std::strcpy(changed.text, "C!");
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

// A remove killed half-way leaves a hole (identifier 0) or two identical neighbours; the
// next open finishes the move so the file holds each surviving record exactly once.
TEST_F(TableFileTest, InterruptedRemoveIsFinishedOnOpen) {
  for (int variant = 0; variant < 2; ++variant) {
    {
      TableFile t;
      ASSERT_EQ(t.openTable(path, kLen), 1);
      while (t.count() > 0) t.remove(0);
      for (const char* s : {"a", "b", "c", "d", "e"}) {
        Rec r = make(0, s);
        t.append(&r);
      }
    }
    // Simulate: removing index 1 got as far as copying "c" into slot 1.
    std::string bytes = test::readFile(path);
    std::int32_t first = headerWord(path, 1) - 4;  // id of "a"
    auto slot = [&](int i) { return bytes.data() + 256 + i * kLen; };
    std::memcpy(slot(1), slot(2), kLen);
    if (variant == 0) std::memset(slot(2), 0, 4);  // hole moved on to slot 2
    // variant 1: slots 1 and 2 are identical copies of "c"
    test::writeFile(path, bytes);

    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1) << variant;
    ASSERT_EQ(t.count(), 4) << variant;
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{first, first + 2, first + 3, first + 4})) << variant;
    EXPECT_STREQ(static_cast<Rec*>(t.recordAt(3))->text, "e");
  }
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
