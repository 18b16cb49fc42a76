/*
 * Builds a three-list world city window over a WorldCityList. Choosing a country fills the region
 * list with runs of that country's entries, choosing a region fills the city list, and Enter in
 * the search box runs search. Each row keeps an index into the list in Qt::UserRole: the country
 * index, the region's first and end entry, or the city's entry index. Confirming emits cityChosen
 * with that entry index and hides the window. The optional base data only supplies the country
 * names shown in the status line.
 */
#include "lookup/ui/world_city_window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::lookup::ui {
namespace {

// Converts GBK bytes to a QString by way of UTF-16.
QString fromGbk(std::string_view text) {
    const std::u16string wide = util::gbkToUtf16(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string toGbk(const QString& text) {
    // Reads the QString's UTF-16 code units directly; size() counts code units, which matches the
    // buffer length.
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    return util::utf16ToGbk(wide);
}

// Flat lists with row selection. The widths apply to the first columns in order, and any further
// columns keep the default width.
QTreeWidget* makeList(QWidget* parent, const QStringList& columns, const QList<int>& widths) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels(columns);
    for (int i = 0; i < widths.size(); ++i) list->setColumnWidth(i, widths[i]);
    return list;
}

}  // namespace

WorldCityWindow::WorldCityWindow(const WorldCityList& list, std::shared_ptr<const server::BaseData> baseData, QWidget* parent)
    : QDialog(parent), list_(list), baseData_(std::move(baseData)) {
    setWindowTitle(QStringLiteral("世界城市查询选取[快查=>回车执行]"));
    resize(620, 560);
    countries_ = makeList(this, {QStringLiteral("NC")}, {30});
    regions_ = makeList(this, {QStringLiteral("CCD")}, {35});
    cities_ = makeList(this, {QStringLiteral("Zip_B"), QStringLiteral("Zip_E"), QStringLiteral("City Name"),
                              QStringLiteral("CCD"), QStringLiteral("NC")},
                       {60, 60, 220, 30, 25});
    search_ = new QLineEdit(this);
    auto* clear = new QPushButton(QStringLiteral("清除 &D"), this);
    auto* confirm = new QPushButton(QStringLiteral("确认关闭 &S"), this);
    auto* close = new QPushButton(QStringLiteral("关闭 &D"), this);
    status_ = new QLabel(this);
    count_ = new QLabel(this);

    auto* lists = new QHBoxLayout;
    lists->addWidget(countries_, 1);
    lists->addWidget(regions_, 1);
    lists->addWidget(cities_, 6);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("查:"), this));
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(clear);
    searchRow->addWidget(confirm);
    searchRow->addWidget(close);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(count_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(searchRow);
    layout->addLayout(statusRow);

    // Row i of the country list is country i, so topLevelItem(country) in selectCountry finds the
    // matching row.
    for (std::size_t i = 0; i < list_.countries().size(); ++i) {
        auto* item = new QTreeWidgetItem(countries_, {fromGbk(list_.countries()[i].code)});
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
    // The signal passes a null item when the list is cleared or loses its current row, hence the
    // check.
    connect(countries_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) selectCountry(item->data(0, Qt::UserRole).toInt());
    });
    // Region rows hold the half-open entry range [first, end) that selectCountry built, and every
    // entry in it is listed.
    connect(regions_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item) return;
        const int first = item->data(0, Qt::UserRole).toInt();
        const int end = item->data(0, Qt::UserRole + 1).toInt();
        std::vector<int> entries;
        for (int i = first; i < end; ++i) entries.push_back(i);
        listCities(entries);
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        search_->clear();
        search_->setFocus();
    });
    // Confirm and double-click both emit the current city's entry index, or nothing when no city
    // is current, and then hide the window so it can be reused.
    auto choose = [this] {
        if (QTreeWidgetItem* item = cities_->currentItem()) emit cityChosen(item->data(0, Qt::UserRole).toInt());
        hide();
    };
    connect(confirm, &QPushButton::clicked, this, choose);
    connect(cities_, &QTreeWidget::itemDoubleClicked, this, choose);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    // The filter catches Enter in the search box, so it runs search instead of reaching the
    // dialog's default button.
    search_->installEventFilter(this);
}

QString WorldCityWindow::status() const { return status_->text(); }

void WorldCityWindow::selectCountry(int country) {
    if (country < 0 || static_cast<std::size_t>(country) >= list_.countries().size()) return;
    const CityCountry& c = list_.countries()[static_cast<std::size_t>(country)];
    // The blocker keeps setCurrentItem from re-entering selectCountry through the
    // currentItemChanged connection. The test skips this step when the row is already current,
    // which is the case when the call comes from that signal.
    if (QTreeWidgetItem* item = countries_->topLevelItem(country); item && countries_->currentItem() != item) {
        const QSignalBlocker block(countries_);
        countries_->setCurrentItem(item);
        countries_->scrollToItem(item);
    }
    // One region row for each run of consecutive entries with the same region, in file order.
    regions_->clear();
    // A country's entries are the block [first, first + count). Example: regions A, A, B, A at
    // offsets 0 to 3 give three rows, A [0,2), B [2,3) and A [3,4), because only neighbouring
    // equal regions merge.
    const std::uint32_t end = c.first + c.count;
    for (std::uint32_t i = c.first; i < end;) {
        std::uint32_t j = i + 1;
        while (j < end && list_.entries()[j].region == list_.entries()[i].region) ++j;
        auto* item = new QTreeWidgetItem(regions_, {fromGbk(list_.entries()[i].region)});
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setData(0, Qt::UserRole + 1, static_cast<int>(j));
        i = j;
    }
    // The first destination whose country or code text equals the country code names the country.
    // The status then shows its Chinese name, the country's entry count and its English name. A
    // notice is shown instead when nothing matches or the base data is null.
    const server::Destination* d = nullptr;
    if (baseData_)
        for (const server::Destination& candidate : baseData_->destinations())
            if (candidate.country() == c.code || candidate.codeText() == c.code) {
                d = &candidate;
                break;
            }
    status_->setText(d ? QStringLiteral("%1[%2] %3").arg(fromGbk(d->chinese())).arg(c.count).arg(fromGbk(d->english()))
                       : QStringLiteral("通用地址库中没有对应编码匹配!"));
}

// Rebuilds the city list from entry indices, storing each one for cityChosen, and shows how many
// rows were listed.
void WorldCityWindow::listCities(const std::vector<int>& entries) {
    cities_->clear();
    for (const int i : entries) {
        const CityEntry& e = list_.entries()[static_cast<std::size_t>(i)];
        auto* item = new QTreeWidgetItem(cities_, {fromGbk(e.zipBegin), fromGbk(e.zipEnd), fromGbk(e.name),
                                                   fromGbk(e.region), fromGbk(e.country)});
        item->setData(0, Qt::UserRole, i);
    }
    count_->setText(QString::number(static_cast<int>(entries.size())));
}

void WorldCityWindow::search() {
    // Names and codes are stored in upper case.
    const std::string text = toGbk(search_->text().trimmed().toUpper());
    // An empty search changes nothing, and the lists keep what they show.
    if (text.empty()) return;
    // When findCountry finds the text, that country is selected and no city search happens.
    if (const int country = list_.findCountry(text); country >= 0) {
        selectCountry(country);
        return;
    }
    // findCity's result counts only when the entry's name equals the text exactly. The country
    // whose entry block holds that entry is then selected, and the city alone is listed as the
    // current row.
    if (const int city = list_.findCity(text); city >= 0 && list_.entries()[static_cast<std::size_t>(city)].name == text) {
        for (std::size_t c = 0; c < list_.countries().size(); ++c) {
            const CityCountry& country = list_.countries()[c];
            if (static_cast<std::uint32_t>(city) >= country.first && static_cast<std::uint32_t>(city) < country.first + country.count)
                selectCountry(static_cast<int>(c));
        }
        listCities({city});
        cities_->setCurrentItem(cities_->topLevelItem(0));
        return;
    }
    // Otherwise the list shows what searchCities returns, with 1000 passed as its limit; the
    // country and region lists stay as they were.
    listCities(list_.searchCities(text, 1000));
}

// Return and the keypad Enter both run search and are consumed; every other event goes on to
// QDialog.
bool WorldCityWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            search();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace orvane::lookup::ui
