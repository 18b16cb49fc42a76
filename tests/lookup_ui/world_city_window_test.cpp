// The world city window offscreen: regions of a country, the status line, the quick search.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

#include "lookup/ui/world_city_window.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"

namespace orvane::lookup::ui {
namespace {

// New York and Albany are NY rows separated by a CA row, which is why the region list has three
// entries. The ZZ row has no matching destination in the base data.
constexpr char kCsv[] =
    "US,10001,10299,New York,NY,US\n"
    "US,11201,11256,Brooklyn,NY,US\n"
    "US,90001,90899,Los Angeles,CA,US\n"
    "US,12201,12288,Albany,NY,US\n"
    "ZZ,1,2,Nowhere,Q,ZZ\n";

TEST(WorldCityWindow, CountryRegionsStatusAndSearch) {
    std::vector<CityRow> rows;
    std::string error;
    ASSERT_TRUE(parseCityCsv(kCsv, rows, error));
    WorldCityList list;
    ASSERT_TRUE(list.loadBytes(buildWorldCityFile(rows, error)));
    // The base data holds only the US destination, so the ZZ country later reports no match.
    auto data = std::make_shared<server::BaseData>();
    server::Destination us;
    util::copyGbkField(us.chineseName, sizeof us.chineseName, util::utf16ToGbk(u"美国"));
    std::snprintf(us.englishName, sizeof us.englishName, "United States");
    std::snprintf(us.code, sizeof us.code, "US");
    data->setDestinations({us});

    WorldCityWindow window(list, data);
    window.show();
    // One country entry per country code in the city file: US and ZZ.
    ASSERT_EQ(window.countryList()->topLevelItemCount(), 2);
    window.selectCountry(0);
    // Runs of the same region in file order: NY, CA, NY.
    ASSERT_EQ(window.regionList()->topLevelItemCount(), 3);
    EXPECT_EQ(window.regionList()->topLevelItem(2)->text(0), QStringLiteral("NY"));
    // The status combines the Chinese name, the number of US cities in brackets, and the English
    // name.
    EXPECT_EQ(window.status(), QStringLiteral("美国[4] United States"));
    window.selectCountry(1);
    EXPECT_EQ(window.status(), QStringLiteral("通用地址库中没有对应编码匹配!"));

    // "yor" finds "NEW YORK", so the search matches part of a name regardless of case. The name is
    // shown upper-cased in column 2.
    window.searchBox()->setText(QStringLiteral("yor"));
    QTest::keyClick(window.searchBox(), Qt::Key_Return);
    ASSERT_EQ(window.cityList()->topLevelItemCount(), 1);
    EXPECT_EQ(window.cityList()->topLevelItem(0)->text(2), QStringLiteral("NEW YORK"));

    // Searching while ZZ is current switches the country list to US and shows Albany with its
    // first postcode in column 0.
    window.searchBox()->setText(QStringLiteral("albany"));
    QTest::keyClick(window.searchBox(), Qt::Key_Return);
    EXPECT_EQ(window.countryList()->currentItem()->text(0), QStringLiteral("US"));
    ASSERT_EQ(window.cityList()->topLevelItemCount(), 1);
    EXPECT_EQ(window.cityList()->topLevelItem(0)->text(0), QStringLiteral("12201"));
}

}  // namespace
}  // namespace orvane::lookup::ui
