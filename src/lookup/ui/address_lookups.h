#pragma once
// The entry form's foreign-address helpers: "[日本]" opens the Japanese address window and fills
// the receiver fields from the chosen entry, "城市" opens the world city window, and the
// receiver's "邮编" label runs the remote-area check. The lists are read once from the home
// (the program folder); a list that is absent leaves its button hidden or disabled.
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "lookup/address_book.h"
#include "lookup/remote_area.h"

namespace orvane::app {
class Application;
}
namespace orvane::platform {
class Prompter;
}
namespace orvane::server {
class BaseDataStore;
}
namespace orvane::entry::ui {
class ConsignmentFormView;
class SuggestionPopup;
}

namespace orvane::lookup::ui {

class JapanAddressWindow;
class WorldCityWindow;

inline constexpr std::size_t kCitySuggestions = 5;

struct AddressLookupServices {
    platform::Prompter& prompter;
    const server::BaseDataStore& baseData;
    util::SharedHttpRequest& http;
    std::string home;  // with or without a trailing '/'
    std::string remoteAreaHost = lookup::remoteAreaHost();
};

class AddressLookups : public QObject {
    Q_OBJECT
public:
    // Becomes a child of the view and wires its buttons.
    AddressLookups(entry::ui::ConsignmentFormView& view, AddressLookupServices services);
    ~AddressLookups() override;

    const JapanAddressBook& japanBook() const { return *book_; }
    const WorldCityList& cityList() const { return *cities_; }
    JapanAddressWindow* japanWindow();
    WorldCityWindow* cityWindow();

    // What message 1138 does: the chosen entry's fields into the form.
    void fillFromJapan(int index, bool japanese);
    // The "邮编" label's command.
    void checkRemoteAreaNow();

private:
    entry::ui::ConsignmentFormView& view_;
    AddressLookupServices services_;
    std::unique_ptr<JapanAddressBook> book_;
    std::unique_ptr<WorldCityList> cities_;
    JapanAddressWindow* japanWindow_ = nullptr;
    WorldCityWindow* cityWindow_ = nullptr;
    entry::ui::SuggestionPopup* cityPopup_ = nullptr;
    std::vector<int> citySuggestions_;
};

// address-jp.png and cities.png, from the lists of the application's home.
void saveAddressPictures(app::Application& app, const QString& dir);

}  // namespace orvane::lookup::ui
