/*
 * Wires the consignment form's address helpers: the constructor loads the Japanese address book
 * and the world city list from the home folder, sets up the buttons and connects them to windows
 * created on first use. Picks in either window or in the city suggestion popup write the chosen
 * GBK names, converted to QString, into the receiver boxes. The "邮编" button reads the destination,
 * receiver country and postcode boxes, runs the remote-area check against the configured host,
 * shows the message and copies any list to the clipboard. saveAddressPictures renders both windows
 * after sample searches into PNG files.
 */
#include "lookup/ui/address_lookups.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTreeWidget>

#include "app/application.h"
#include "entry/ui/consignment_form_view.h"
#include "entry/ui/suggestion_popup.h"
#include "lookup/ui/japan_address_window.h"
#include "lookup/ui/world_city_window.h"
#include "platform/prompter.h"
#include "server/base_data.h"
#include "util/encoding.h"
#include "util/file_io.h"

namespace orvane::lookup::ui {
namespace {

// GBK text reaches Qt through UTF-16, which is QString's own storage, so the code units are copied
// as they are.
QString fromGbk(std::string_view text) {
    const std::u16string wide = util::gbkToUtf16(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string toGbk(const QString& text) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    return util::utf16ToGbk(wide);
}

}  // namespace

AddressLookups::AddressLookups(entry::ui::ConsignmentFormView& view, AddressLookupServices services)
    : QObject(&view), view_(view), services_(std::move(services)),
      book_(std::make_unique<JapanAddressBook>()), cities_(std::make_unique<WorldCityList>()) {
    book_->load(util::homeFile(services_.home, kJapanAddressFile));
    cities_->load(util::homeFile(services_.home, std::string("DATA_SYS/") + kWorldCityFile));
    // The Japanese button is hidden and disabled when the book did not load; the city button below
    // is enabled whether or not the list loaded.
    if (QAbstractButton* japan = view_.button(QStringLiteral("[日本]"))) {
        japan->setVisible(book_->loaded());
        japan->setEnabled(book_->loaded());
        connect(japan, &QAbstractButton::clicked, this, [this] {
            japanWindow()->show();
            japanWindow()->raise();
        });
    }
    if (QAbstractButton* city = view_.button(QStringLiteral("城市"))) {
        city->setEnabled(true);
        connect(city, &QAbstractButton::clicked, this, [this] {
            cityWindow()->show();
            cityWindow()->raise();
        });
    }
    // Five city suggestions while the clerk types the receiver city (names are upper case).
    if (auto* cityBox = qobject_cast<QLineEdit*>(view_.box(entry::FieldId::RCITY)); cityBox && cities_->loaded()) {
        cityPopup_ = new entry::ui::SuggestionPopup(cityBox, static_cast<int>(kCitySuggestions));
        connect(cityBox, &QLineEdit::textEdited, this, [this](const QString& text) {
            // citySuggestions_ keeps, in row order, the list index behind each shown suggestion;
            // it is cleared on every edit, so an emptied box shows an empty popup.
            citySuggestions_.clear();
            QStringList entries;
            if (!text.isEmpty())
                for (const int i : cities_->searchCities(toGbk(text.toUpper()), kCitySuggestions)) {
                    citySuggestions_.push_back(i);
                    entries << fromGbk(cities_->entries()[static_cast<std::size_t>(i)].name);
                }
            cityPopup_->setEntries(entries);
        });
        connect(cityPopup_, &entry::ui::SuggestionPopup::picked, this, [this](int i) {
            // A negative row or one beyond the current suggestions is ignored, so a pick made
            // against an older popup cannot index past the list.
            if (i < 0 || static_cast<std::size_t>(i) >= citySuggestions_.size()) return;
            const auto entry = static_cast<std::size_t>(citySuggestions_[static_cast<std::size_t>(i)]);
            view_.setBoxText(entry::FieldId::RCITY, fromGbk(cities_->entries()[entry].name));
        });
    }
    if (QAbstractButton* postcode = view_.button(QStringLiteral("邮编"))) {
        postcode->setEnabled(true);
        connect(postcode, &QAbstractButton::clicked, this, &AddressLookups::checkRemoteAreaNow);
    }
}

AddressLookups::~AddressLookups() {
    // The windows read the lists: they go first.
    delete japanWindow_;
    delete cityWindow_;
}

JapanAddressWindow* AddressLookups::japanWindow() {
    if (!japanWindow_) {
        // Parented to the view but flagged Qt::Window, so it opens as its own top-level window;
        // the empty beep function leaves the window's default beep.
        japanWindow_ = new JapanAddressWindow(*book_, {}, &view_);
        japanWindow_->setWindowFlag(Qt::Window);
        connect(japanWindow_, &JapanAddressWindow::entryChosen, this, &AddressLookups::fillFromJapan);
    }
    return japanWindow_;
}

WorldCityWindow* AddressLookups::cityWindow() {
    if (!cityWindow_) {
        // The window receives the base data current at its first opening and keeps it.
        cityWindow_ = new WorldCityWindow(*cities_, services_.baseData.current(), &view_);
        cityWindow_->setWindowFlag(Qt::Window);
        connect(cityWindow_, &WorldCityWindow::cityChosen, this, [this](int entry) {
            // Indexes outside the city list are ignored, leaving the city box unchanged.
            if (entry < 0 || static_cast<std::size_t>(entry) >= cities_->entries().size()) return;
            view_.setBoxText(entry::FieldId::RCITY, fromGbk(cities_->entries()[static_cast<std::size_t>(entry)].name));
        });
    }
    return cityWindow_;
}

void AddressLookups::fillFromJapan(int index, bool japanese) {
    // An index the book has no address for leaves every box as it was.
    const auto address = book_->addressFor(index, japanese);
    if (!address) return;
    view_.setBoxText(entry::FieldId::RADDR, fromGbk(address->address));
    view_.setBoxText(entry::FieldId::RPOST, fromGbk(address->postcode));
    view_.setBoxText(entry::FieldId::RCOUNTRY, fromGbk(address->country));
    view_.setBoxText(entry::FieldId::RPROVINCE, fromGbk(address->province));
    view_.setBoxText(entry::FieldId::RCITY, fromGbk(address->city));
}

void AddressLookups::checkRemoteAreaNow() {
    const auto data = services_.baseData.current();
    RemoteAreaService service;
    // Missing base data or a host setting that does not parse ends the command without any
    // message.
    if (!data || !parseRemoteAreaHost(services_.remoteAreaHost, service)) return;
    // Each box is converted to GBK because the query matches destination names and the country
    // "中国" as GBK.
    const auto message = checkRemoteArea(services_.http, service, *data, toGbk(view_.boxText(entry::FieldId::DES)),
                                         toGbk(view_.boxText(entry::FieldId::RCOUNTRY)),
                                         toGbk(view_.boxText(entry::FieldId::RPOST)));
    if (!message) return;
    // The clipboard is touched only when there is a list; the plain "nothing found" box leaves it
    // as it was.
    if (!message->clipboard.empty()) {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(QString::fromUtf8(message->clipboard));
    }
    services_.prompter.info(message->box, message->title);
}

void saveAddressPictures(app::Application& app, const QString& dir) {
    JapanAddressBook book;
    if (book.load(util::homeFile(app.programDirectory(), kJapanAddressFile))) {
        // A silent beep keeps the picture run quiet; the sample postcode 0600001 is typed and
        // searched so the lists show a found entry.
        JapanAddressWindow window(book, [](int, int) {});
        window.show();
        window.postcodeBox()->setText(QStringLiteral("0600001"));
        window.findTypedPostcode();
        window.grab().save(dir + QStringLiteral("/address-jp.png"));
    }
    WorldCityList cities;
    if (cities.load(util::homeFile(app.programDirectory(), std::string("DATA_SYS/") + kWorldCityFile))) {
        WorldCityWindow window(cities, app.baseData().current());
        window.show();
        // The first country with the search text "AN" gives the city picture its rows.
        window.selectCountry(0);
        window.searchBox()->setText(QStringLiteral("AN"));
        window.search();
        window.grab().save(dir + QStringLiteral("/cities.png"));
    }
}

}  // namespace orvane::lookup::ui
