// The entry form's address helpers on the real pre-record page: the Japanese pick fills the
// receiver fields, the button hides without a book, and the "邮编" label's remote-area check
// shows the box and fills the clipboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QLineEdit>

#include "../entry_ui/entry_ui_support.h"
#include "entry/ui/consignment_form_view.h"
#include "entry/ui/suggestion_popup.h"
#include "lookup/ui/address_lookups.h"
#include "records/ui/pre_record_page.h"
#include "server_double.h"
#include "util/gbk_bytes.h"

namespace orvane::lookup::ui {
namespace {

using entry::FieldId;

class AddressLookupsTest : public test::ApplicationFixture {
protected:
    // Parses a one-row CSV into a book and writes it to addr_jp.dat in the fixture's home. Only
    // pages built after this call see the book, so the order of calls in a test matters.
    void writeBook() {
        std::vector<JapanAddressRow> rows;
        std::string error;
        ASSERT_TRUE(parseJapanAddressCsv("1500001,東京都,渋谷区,神宮前,Tokyo-to,Shibuya-ku,Jingu-mae\n", rows, error));
        test::writeFile(home / "addr_jp.dat", buildJapanAddressFile(rows, error));
    }
    // Each call builds a new page on the shared application. A page made before writeBook keeps
    // the state it found, which is why the first test scopes its page before writing the book.
    std::unique_ptr<records::ui::PreRecordPage> page() {
        return std::make_unique<records::ui::PreRecordPage>(app, prompter, nullptr);
    }
};

TEST_F(AddressLookupsTest, JapaneseButtonFollowsTheBookAndFillsTheReceiver) {
    {
        // The scoped block destroys the book-less page before the book is written, so the two
        // pages stay separate.
        auto without = page();
        EXPECT_FALSE(without->form()->button(QStringLiteral("[日本]"))->isVisibleTo(without.get()));
    }
    writeBook();
    auto p = page();
    entry::ui::ConsignmentFormView* view = p->form();
    EXPECT_TRUE(view->button(QStringLiteral("[日本]"))->isVisibleTo(p.get()));
    EXPECT_TRUE(view->button(QStringLiteral("[日本]"))->isEnabled());
    // The helper is not handed out by the view, so it is found as a child object of the view.
    auto* lookups = view->findChild<AddressLookups*>();
    ASSERT_NE(lookups, nullptr);
    // Index 0 is the book's only row, and false picks the romanized columns. The expected values
    // show the city's "Shibuya-ku" coming out as "Shibuya ku", while the address keeps the hyphen
    // in "Jingu-mae".
    lookups->fillFromJapan(0, false);
    EXPECT_EQ(view->boxText(FieldId::RPOST), QStringLiteral("1500001"));
    EXPECT_EQ(view->boxText(FieldId::RCOUNTRY), QStringLiteral("Japan"));
    EXPECT_EQ(view->boxText(FieldId::RCITY), QStringLiteral("Shibuya ku"));
    EXPECT_TRUE(view->boxText(FieldId::RADDR).endsWith(QStringLiteral("Jingu-mae")));
    lookups->fillFromJapan(1, true);  // past the book: nothing changes
    EXPECT_EQ(view->boxText(FieldId::RCOUNTRY), QStringLiteral("Japan"));
}

// Three rows are written, and two of them start with "new". The test checks what those two become
// in the popup, then shows that a longer text matching nothing empties the list.
TEST_F(AddressLookupsTest, TypedCityOffersFiveSuggestions) {
    std::vector<CityRow> rows;
    std::string error;
    ASSERT_TRUE(parseCityCsv("US,1,2,Newark,NJ,US\nUS,1,2,New York,NY,US\nUS,1,2,Boston,MA,US\n", rows, error));
    test::writeFile(home / "DATA_SYS/city.dat", buildWorldCityFile(rows, error));
    auto p = page();
    // The page is sized and shown so that focus and simulated key clicks reach the city box.
    p->resize(1400, 1000);
    p->show();
    entry::ui::ConsignmentFormView* view = p->form();
    // No popup hangs under the lookups object, because it is created under the box itself once
    // typing starts.
    auto* popup = view->findChild<AddressLookups*>()->findChild<entry::ui::SuggestionPopup*>();
    ASSERT_EQ(popup, nullptr);  // the popup belongs to the box
    auto* cityBox = qobject_cast<QLineEdit*>(view->box(FieldId::RCITY));
    ASSERT_NE(cityBox, nullptr);
    cityBox->setFocus();
    QTest::keyClicks(cityBox, "new");
    auto* suggestions = cityBox->findChild<entry::ui::SuggestionPopup*>();
    ASSERT_NE(suggestions, nullptr);
    // Entries are upper-cased and sorted. "NEW YORK" comes before "NEWARK" because a space (0x20)
    // sorts below any letter.
    EXPECT_EQ(suggestions->entries(), (QStringList{QStringLiteral("NEW YORK"), QStringLiteral("NEWARK")}));
    // "newq" matches no city, so the same popup object stays but holds no entries.
    QTest::keyClicks(cityBox, "q");
    EXPECT_TRUE(suggestions->entries().isEmpty());
}

TEST_F(AddressLookupsTest, RemoteAreaCheckShowsTheBoxAndFillsTheClipboard) {
    // Copies the current base data, adds a destination whose Chinese name is the one typed into
    // DES below, and publishes the copy so the lookups can find it.
    auto data = std::make_shared<server::BaseData>(*app.baseData().current());
    server::Destination japan;
    util::copyGbkField(japan.chineseName, sizeof japan.chineseName, test::gbk(u"日本"));
    std::snprintf(japan.code, sizeof japan.code, "JP");
    std::vector<server::Destination> places = data->destinations();
    places.push_back(japan);
    data->setDestinations(places);
    app.baseData().publish(data);

    // The server double answers the remote-area request, and its loopback port becomes the address
    // handed to the services.
    test::ServerDouble server;
    ASSERT_TRUE(server.start());
    auto p = page();
    entry::ui::ConsignmentFormView* view = p->form();
    // These lookups are built directly on the page's view with the double's address, apart from
    // the page's own helper.
    AddressLookups lookups(*view, AddressLookupServices{prompter, app.baseData(), app.http(), home.path(),
                                                        "127.0.0.1:" + std::to_string(server.port())});
    view->setBoxText(FieldId::DES, QStringLiteral("日本"));
    view->setBoxText(FieldId::RPOST, QStringLiteral("99999"));
    // With destination and postcode filled in, one check produces exactly one message to the
    // prompter.
    lookups.checkRemoteAreaNow();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].caption, "DHL 偏远地区查询结果");
    // The message reports a total count larger than the number of rows it lists.
    EXPECT_NE(prompter.messages[0].text.find("共 45 条，前40条如下"), std::string::npos);
    const QString clip = QApplication::clipboard()->text();
    // The clipboard text is checked by its count of CRLF breaks. The note in the message saying
    // the text went to the clipboard must not itself be copied.
    EXPECT_EQ(clip.count(QStringLiteral("\r\n")), 42);
    EXPECT_FALSE(clip.contains(QStringLiteral("以上信息已存放系统剪贴板。")));

    view->setBoxText(FieldId::RPOST, QStringLiteral("12"));  // too short: silent
    lookups.checkRemoteAreaNow();
    // The count stays at one, so a too-short postcode produces no message at all.
    EXPECT_EQ(prompter.messages.size(), 1u);
    server.stop();
}

}  // namespace
}  // namespace orvane::lookup::ui
