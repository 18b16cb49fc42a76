// Writing, reading and the saved file through the office backend.
#include <gtest/gtest.h>

#include "office_fixture.h"

namespace orvane::print {
namespace {

using test_support::environment;

TEST(OfficeWorkbook, Smoke) {
  environment();
  test::TempDir dir;
  auto wb = makeOfficeWorkbook();
  ASSERT_TRUE(wb->createNew("清单", dir / "a.xls", "", false)) << wb->lastError();
  EXPECT_TRUE(wb->writeCell(1, 1, "123"));
  EXPECT_TRUE(wb->writeText(2, 1, "-5"));
  EXPECT_EQ(wb->readCellText(1, 1), "123");
  EXPECT_EQ(wb->readCellText(2, 1), "-5");
  EXPECT_EQ(wb->usedRowCount(), 2);
  EXPECT_TRUE(wb->saveAndClose()) << wb->lastError();
}

}  // namespace
}  // namespace orvane::print
