/*
 * A non-modal dialog browses a Japanese address book in three linked lists: prefectures, cities
 * and postcodes. Choosing a prefecture refills the cities, choosing a city refills the postcodes;
 * every row stores its book index under Qt::UserRole, and shownPrefecture_ and shownCity_ stop a
 * refill when the same index comes again. A postcode typed in the top box and confirmed with Enter
 * selects its prefecture, city and row, or beeps when it is not found. Confirming emits
 * entryChosen with the chosen postcode index and the return-language flag, then hides the window.
 */
#include "lookup/ui/japan_address_window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/sound.h"
#include "util/encoding.h"

namespace orvane::lookup::ui {
namespace {

QString fromGbk(std::string_view text) {
    const std::u16string wide = util::gbkToUtf16(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

QTreeWidget* makeList(QWidget* parent, const QStringList& columns, const QList<int>& widths) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels(columns);
    for (int i = 0; i < widths.size(); ++i) list->setColumnWidth(i, widths[i]);
    return list;
}

}  // namespace

JapanAddressWindow::JapanAddressWindow(const JapanAddressBook& book, std::function<void(int, int)> beep, QWidget* parent)
    : QDialog(parent), book_(book), beep_(std::move(beep)) {
    // Without a beep function the platform beep is used; callers can pass a silent one, as the
    // picture run does.
    if (!beep_) beep_ = [](int hz, int ms) { platform::beep(hz, ms); };
    setWindowTitle(QStringLiteral("日本地址查询选取及翻译"));
    setModal(false);
    setGeometry(540, 75, 540, 640);

    postcode_ = new QLineEdit(this);
    auto* clear = new QPushButton(QStringLiteral("清除"), this);
    listLanguage_ = new QPushButton(QStringLiteral("显示日文"), this);
    returnLanguage_ = new QPushButton(QStringLiteral("返回英文"), this);
    // Flat with a pointing cursor, the two language buttons act as clickable labels.
    for (QPushButton* label : {listLanguage_, returnLanguage_}) {
        label->setFlat(true);
        label->setCursor(Qt::PointingHandCursor);
    }
    auto* confirmButton = new QPushButton(QStringLiteral("确认关闭"), this);
    auto* close = new QPushButton(QStringLiteral("关  闭"), this);
    prefectures_ = makeList(this, {QStringLiteral("府県")}, {90});
    cities_ = makeList(this, {QStringLiteral("市区")}, {300});
    // The postcode column is wide enough for all seven digits in the default font.
    postcodes_ = makeList(this, {QStringLiteral("邮编"), QStringLiteral("町番")}, {70, 300});

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("邮编查找(回车):"), this));
    top->addWidget(postcode_, 1);
    top->addWidget(clear);
    top->addWidget(listLanguage_);
    top->addWidget(returnLanguage_);
    auto* lists = new QHBoxLayout;
    lists->addWidget(prefectures_, 1);
    lists->addWidget(cities_, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(confirmButton);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists, 2);
    layout->addWidget(postcodes_, 3);
    layout->addLayout(bottom);

    connect(clear, &QPushButton::clicked, this, [this] {
        postcode_->clear();
        postcode_->setFocus();
    });
    connect(listLanguage_, &QPushButton::clicked, this, &JapanAddressWindow::switchListLanguage);
    connect(returnLanguage_, &QPushButton::clicked, this, [this] {
        // Toggles the language the chosen address is returned in; the label names the current
        // choice.
        returnJapanese_ = !returnJapanese_;
        returnLanguage_->setText(returnJapanese_ ? QStringLiteral("返回日文") : QStringLiteral("返回英文"));
    });
    connect(confirmButton, &QPushButton::clicked, this, &JapanAddressWindow::confirm);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    // A null item, as when the list is cleared, is ignored; otherwise the stored prefecture index
    // drives fillCities.
    connect(prefectures_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) fillCities(item->data(0, Qt::UserRole).toInt());
    });
    connect(cities_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) fillPostcodes(item->data(0, Qt::UserRole).toInt());
    });
    connect(postcodes_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) chosen_ = item->data(0, Qt::UserRole).toInt();
    });
    // A double click both chooses the row and confirms, which emits and hides.
    connect(postcodes_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        chosen_ = item->data(0, Qt::UserRole).toInt();
        confirm();
    });
    // All four controls go through eventFilter so Enter and the arrow keys can be handled there.
    for (QWidget* w : std::initializer_list<QWidget*>{postcode_, prefectures_, cities_, postcodes_}) w->installEventFilter(this);
    fillPrefectures();
}

// The shown name follows the list language, independent of the language the chosen address is
// returned in.
QString JapanAddressWindow::name(const AddressEntry& e) const { return fromGbk(listJapanese_ ? e.japanese : e.english); }

void JapanAddressWindow::fillPrefectures() {
    prefectures_->clear();
    cities_->clear();
    postcodes_->clear();
    // Both markers are reset so the next selection refills its list even when its index matches
    // the one shown before.
    shownPrefecture_ = shownCity_ = -1;
    for (std::size_t i = 0; i < book_.prefectures().size(); ++i) {
        auto* item = new QTreeWidgetItem(prefectures_, {name(book_.prefectures()[i])});
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
}

void JapanAddressWindow::fillCities(int prefecture) {
    // A repeat of the shown prefecture keeps its list and selection instead of clearing them.
    if (prefecture == shownPrefecture_) return;
    shownPrefecture_ = prefecture;
    shownCity_ = -1;
    cities_->clear();
    postcodes_->clear();
    // citiesOf gives a half-open range of city indexes, so end itself is not listed.
    const auto [first, end] = book_.citiesOf(prefecture);
    for (int i = first; i < end; ++i) {
        auto* item = new QTreeWidgetItem(cities_, {name(book_.cities()[static_cast<std::size_t>(i)])});
        item->setData(0, Qt::UserRole, i);
    }
}

void JapanAddressWindow::fillPostcodes(int city) {
    if (city == shownCity_) return;
    shownCity_ = city;
    postcodes_->clear();
    const auto [first, end] = book_.postcodesOf(city);
    for (int i = first; i < end; ++i) {
        const AddressEntry& e = book_.postcodes()[static_cast<std::size_t>(i)];
        // Postcodes are zero-padded to seven digits: 600001 shows as "0600001".
        auto* item = new QTreeWidgetItem(postcodes_, {QStringLiteral("%1").arg(e.n, 7, 10, QLatin1Char('0')), name(e)});
        item->setData(0, Qt::UserRole, i);
    }
}

void JapanAddressWindow::switchListLanguage() {
    listJapanese_ = !listJapanese_;
    listLanguage_->setText(listJapanese_ ? QStringLiteral("显示日文") : QStringLiteral("显示英文"));
    // Refilling clears the city and postcode lists, so any selection there is lost on a language
    // switch.
    fillPrefectures();
}

void JapanAddressWindow::findTypedPostcode() {
    bool ok = false;
    // Spaces around the text and every hyphen are dropped: "060-0001" becomes 600001. Non-numeric
    // text or 0 counts as not found.
    const int number = postcode_->text().trimmed().remove(QLatin1Char('-')).toInt(&ok);
    const int index = ok && number > 0 ? book_.findPostcode(number) : -1;
    if (index < 0) {
        postcode_->selectAll();
        // A 500 Hz beep of 400 ms, with the whole text selected so it can be typed over.
        beep_(500, 400);
        return;
    }
    const AddressEntry& entry = book_.postcodes()[static_cast<std::size_t>(index)];
    auto select = [](QTreeWidget* list, int value) {
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            if (item->data(0, Qt::UserRole).toInt() == value) {
                list->setCurrentItem(item);
                list->scrollToItem(item);
                return item;
            }
        }
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    // Selecting the row fires currentItemChanged, which already refills the cities; the explicit
    // call then returns at the shownPrefecture_ guard, and it covers the case where the row was
    // already current and no signal came.
    select(prefectures_, entry.a);
    fillCities(entry.a);
    select(cities_, entry.b);
    fillPostcodes(entry.b);
    // Every row back in the default colours, then the found row selected and the rows that
    // share its postcode drawn in green.
    for (int row = 0; row < postcodes_->topLevelItemCount(); ++row)
        for (int c = 0; c < 2; ++c) postcodes_->topLevelItem(row)->setData(c, Qt::ForegroundRole, QVariant());
    select(postcodes_, index);
    chosen_ = index;
    // Only entries after the found one with the same number are drawn green, and the loop stops at
    // the first different number, so it relies on equal postcodes lying next to each other in the
    // book.
    for (int i = index + 1; static_cast<std::size_t>(i) < book_.postcodes().size() && book_.postcodes()[static_cast<std::size_t>(i)].n == entry.n; ++i) {
        if (QTreeWidgetItem* item = [&] {
                for (int row = 0; row < postcodes_->topLevelItemCount(); ++row)
                    if (postcodes_->topLevelItem(row)->data(0, Qt::UserRole).toInt() == i) return postcodes_->topLevelItem(row);
                return static_cast<QTreeWidgetItem*>(nullptr);
            }()) {
            for (int c = 0; c < 2; ++c) {
                item->setForeground(c, QColor(0, 128, 0));
                // The background is set to white with each green foreground.
                item->setBackground(c, Qt::white);
            }
        }
    }
}

void JapanAddressWindow::confirm() {
    // With no row chosen nothing is emitted, but the window still hides.
    if (chosen_ >= 0) emit entryChosen(chosen_, returnJapanese_);
    hide();
}

bool JapanAddressWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter in the postcode box runs the search and is consumed, so it does not go on to the
        // dialog's default handling.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && watched == postcode_) {
            findTypedPostcode();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in any of the lists moves the focus to the next control instead of reaching
            // the list.
            focusNextChild();
            return true;
        }
        // In the postcode box the arrows move between controls; the lists keep them for
        // moving between rows.
        if (watched == postcode_ && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            if (key == Qt::Key_Up)
                focusPreviousChild();
            else
                focusNextChild();
            return true;
        }
    }
    // Every other event takes the dialog's normal path.
    return QDialog::eventFilter(watched, event);
}

}  // namespace orvane::lookup::ui
