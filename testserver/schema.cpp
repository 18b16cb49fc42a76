/*
 * Holds the table catalogue as constant arrays and turns it into SQLite table definitions. Each
 * Column pairs a name with a type. Each TableInfo names a table, its integer key column if it has
 * one, and a span over its Column array; kTables lists the tables in the order they are created.
 * Lookups go through stripOwnerPrefix and an ASCII-only case-insensitive compare, so
 * "TARVO.DBO.Client_Rec" and "client_rec" find the same entry. createTableSql gives every column a
 * default except dates, which may stay NULL.
 */
#include "testserver/schema.h"

#include <array>


namespace orvane::testserver {
namespace {

// One-letter aliases that keep the column lists below short; they stand only for the four
// ColumnType values.
constexpr ColumnType I = ColumnType::Int;
constexpr ColumnType R = ColumnType::Real;
constexpr ColumnType T = ColumnType::Text;
constexpr ColumnType D = ColumnType::Date;

// The consignment fields a pre-record and a server record share. The transfer number is "cno"
// in the pre-record table and "cserviceno" in the server records.
#define ORVANE_CONSIGNMENT_COLUMNS(TRANSFER_NUMBER)                                                        \
    {"nitemtype", I}, {"nlanguage", I}, {"ddate", D}, {"npayway", I}, {"cemskind", T}, {"caddrfrom", T},   \
        {"cdes", T}, {"cnum", T}, {"fweight", R}, {"famount", R}, {"csender", T}, {"creceiver", T},       \
        {"cphone", T}, {"cunit", T}, {"cpost", T}, {"caddr", T}, {"ccountry", T}, {"ccity", T},           \
        {"cprovince", T}, {"cmemo", T}, {"clwh", T}, {"fcweight", R}, {"cgoods", T}, {"iquantity", I},    \
        {"igprice", I}, {"cpack", T}, {"ctransnote", T}, {"idvalue", I}, {"iivalue", I}, {"cmoney", T},   \
        {"csunit", T}, {"csaddr", T}, {"csphone", T}, {"cspost", T}, {"cscountry", T},                    \
        {"csprovince", T}, {"cscity", T}, {"cmark", T}, {"cpaydir", T}, {"corigin", T}, {"iitem", I},     \
        {"fpayamount", R}, {"fpayamountc", R}, {"cssms", T}, {"fgoodst", R}, {"fgoodsc", R},             \
        {"cdepart", T}, {"csemail", T}, {"cremail", T}, {"crsms", T}, {TRANSFER_NUMBER, T}, {"crno", T},  \
        {"ccno", T}, {"creserve", T}, {"ireserve", I}, {"cgunit", T}, {"cby1", T}, {"cby2", T},           \
        {"cby3", T}, {"cby4", T}, {"cby5", T}, {"cgoodsa", T}, {"cgcodea", T}, {"cgcodeb", T},            \
        {"cgcodec", T}, {"fgcustom", R}, {"fgcrate", R}, {"framount1", R}, {"framount2", R},              \
        {"framount3", R}, {"framount4", R}, {"framount5", R}, {"framount6", R}, {"framount7", R},         \
        {"csidcard", T}, {"cridcard", T}, {"fgweight", R}, {"dsysdate", D}, {"cinput", T}

// A pre-record starts with its own key iid, the customer icid and irid. irid is the server record
// the pre-record was taken over into, and it is zero until then through the column default. The
// shared consignment columns follow, with the transfer number named cno.
constexpr Column kPreInput[] = {
    {"iid", I}, {"icid", I}, {"irid", I}, ORVANE_CONSIGNMENT_COLUMNS("cno"),
};

constexpr Column kClientRec[] = {
    {"irid", I},      {"icid", I},        {"iid", I},     ORVANE_CONSIGNMENT_COLUMNS("cserviceno"),
    {"nstate", I},    {"dsenddate", D},   {"dadate", D},  {"csign", T},
    {"ifid", I},      {"iiid", I},        {"ibatch", I},  {"nfrom", I},
    {"fweightb", R},  {"fsprice", R},     {"fbase", R},   {"faddon", R},
    {"fcustom", R},   {"fget", R},        {"fcarry", R},  {"fsafe", R},
    {"fpack", R},     {"fother", R},      {"fcheck", R},  {"fremote", R},
    {"fby", R},       {"freturn", R},
};

#undef ORVANE_CONSIGNMENT_COLUMNS

// Goods lines and pieces: the column lists the client's embedded inserts name, plus our key.
constexpr Column kPreInputGoods[] = {
    {"igid", I},    {"wpos", I},    {"iid", I},     {"cgoods", T},   {"cunit", T},
    {"iquantity", I}, {"fprice", R}, {"cgoodsa", T}, {"cgcodea", T}, {"cgcodeb", T},
    {"cgcodec", T}, {"fgcustom", R}, {"fgcrate", R}, {"fgweight", R},
};
// Same layout as the pre-record goods lines, except that the parent column is irid instead of iid.
constexpr Column kClientRecGoods[] = {
    {"igid", I},    {"wpos", I},    {"irid", I},    {"cgoods", T},   {"cunit", T},
    {"iquantity", I}, {"fprice", R}, {"cgoodsa", T}, {"cgcodea", T}, {"cgcodeb", T},
    {"cgcodec", T}, {"fgcustom", R}, {"fgcrate", R}, {"fgweight", R},
};
constexpr Column kPreInputItem[] = {
    {"ipid", I},   {"iid", I},      {"ilong", I},   {"iwidth", I},   {"iheight", I},  {"iweight", I},
    {"npercent", I}, {"cno", T},    {"famount", R}, {"fcost", R},    {"ibag", I},     {"wpos", I},
    {"cgoods", T}, {"iquantity", I}, {"iprice", I}, {"crno", T},     {"cgoodsa", T},  {"cgcodea", T},
    {"cgcodeb", T}, {"cgcodec", T}, {"fgcustom", R}, {"fgcrate", R},
};
// Matches kPreInputItem, with irid as the parent and one extra cnum column.
constexpr Column kClientRecWeightDetail[] = {
    {"ipid", I},   {"irid", I},     {"ilong", I},   {"iwidth", I},   {"iheight", I},  {"iweight", I},
    {"npercent", I}, {"cno", T},    {"famount", R}, {"fcost", R},    {"ibag", I},     {"wpos", I},
    {"cgoods", T}, {"iquantity", I}, {"iprice", I}, {"crno", T},     {"cnum", T},     {"cgoodsa", T},
    {"cgcodea", T}, {"cgcodeb", T}, {"cgcodec", T}, {"fgcustom", R}, {"fgcrate", R},
};
// irid is this table's key in kTables, so a record can have only one picture row.
constexpr Column kClientRecPic[] = {
    {"irid", I}, {"isize", I}, {"cfile", T},
};
constexpr Column kClientFee[] = {
    {"ifid", I},  {"icid", I},    {"dpdate", D},  {"cinvoice", T}, {"ntype", I},  {"ffee", R},
    {"fticket", R}, {"ccurrency", T}, {"fsource", R}, {"cmname", T}, {"cinput", T}, {"cmemo", T},
};
// Tracking events of the server records (checkpoint scans and the company's own entries).
constexpr Column kClientRecTrack[] = {
    {"itid", I},   {"irid", I},     {"ddate", D},   {"cstation", T}, {"cnext", T},  {"nkind", I},
    {"cplace", T}, {"cdetail", T},  {"cplace_en", T}, {"cdetail_en", T}, {"csign", T}, {"cinput", T},
};

// The server's own tables: customers, accounts, sessions, reference data, number series and
// shared files.
constexpr Column kCustomer[] = {
    {"icid", I}, {"cname", T}, {"ccode", T}, {"fcredit", R},
};
// This table has no integer key in kTables; createSchema's unique index on cac keeps account names
// distinct instead.
constexpr Column kAccount[] = {
    {"cac", T},     {"cpassword", T}, {"icid", I},    {"nmode", I},    {"nstation", I},  {"npicture", I},
    {"nnumber", I}, {"npayway", I},   {"nexpress", I}, {"cstation", T}, {"cstation2", T}, {"cplace", T},
    {"cmessage", T}, {"cplace_en", T}, {"cmessage_en", T},
};
constexpr Column kSession[] = {
    {"irand", I}, {"cac", T}, {"dlogin", D}, {"dlast", D}, {"nexpired", I},
};
constexpr Column kSetting[] = {
    {"ckey", T}, {"cvalue", T},
};
constexpr Column kEmsKind[] = {
    {"ipos", I},  {"ccode", T}, {"cname", T}, {"ndomestic", I}, {"fbase", R}, {"fzone", R},
    {"fadd", R},  {"faddzone", R}, {"nmindays", I}, {"nmaxdays", I}, {"cremark", T},
};
constexpr Column kDestination[] = {
    {"ides", I},  {"nlanguage", I}, {"nzone", I}, {"ccode", T}, {"cscan", T}, {"cpost", T},
    {"cname", T}, {"cename", T},    {"ccode2", T}, {"ccode3", T},
};
constexpr Column kKindDestination[] = {
    {"ikd", I}, {"ckind", T}, {"cdes", T}, {"nzone", I},
};
constexpr Column kNumberSeries[] = {
    {"cseries", T}, {"cprefix", T}, {"inext", I}, {"nwidth", I}, {"csuffix", T}, {"ncheck", I},
};
// Print templates: the definition text and the workbook of each, by kind (0 invoice, 1 waybill,
// 2 label) and name.
constexpr Column kPrintModel[] = {
    {"ckind", I}, {"cname", T}, {"btxt", T}, {"bxls", T},
};
constexpr Column kSharedFile[] = {
    {"cname", T}, {"dmodified", D}, {"bcontent", T},
};

// allTables hands the tables out in this order, and createSchema creates them in it. The five
// tables with a null key get only SQLite's implicit rowid. Their uniqueness comes from the unique
// indexes createSchema adds on account, setting, number_series, shared_file and print_model.
constexpr TableInfo kTables[] = {
    {"rec_pre_input", "iid", kPreInput},
    {"rec_pre_input_goods", "igid", kPreInputGoods},
    {"rec_pre_input_item", "ipid", kPreInputItem},
    {"client_rec", "irid", kClientRec},
    {"client_rec_goods", "igid", kClientRecGoods},
    {"client_rec_weight_detail", "ipid", kClientRecWeightDetail},
    {"client_rec_pic", "irid", kClientRecPic},
    {"client_fee", "ifid", kClientFee},
    {"client_rec_track", "itid", kClientRecTrack},
    {"customer", "icid", kCustomer},
    {"account", nullptr, kAccount},
    {"session", "irand", kSession},
    {"setting", nullptr, kSetting},
    {"ems_kind", "ipos", kEmsKind},
    {"destination", "ides", kDestination},
    {"kind_destination", "ikd", kKindDestination},
    {"number_series", nullptr, kNumberSeries},
    {"shared_file", nullptr, kSharedFile},
    {"print_model", nullptr, kPrintModel},
};

// An immediately invoked constexpr lambda builds this at compile time. allTables can then return a
// span of pointers into kTables, in kTables order, with no allocation.
constexpr auto kTablePointers = [] {
    std::array<const TableInfo*, std::size(kTables)> out{};
    for (std::size_t i = 0; i < std::size(kTables); ++i) out[i] = &kTables[i];
    return out;
}();

// Folds only 'A' to 'Z'. Every other byte, including GBK or UTF-8 bytes, must match exactly, so
// the result never depends on the locale.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string_view stripOwnerPrefix(std::string_view name) {
    constexpr std::string_view prefix = "tarvo.dbo.";
    // The name must be strictly longer than the prefix. "tarvo.dbo." on its own comes back
    // unchanged, while "TARVO.DBO.session" becomes "session".
    if (name.size() > prefix.size() && equalsIgnoreCase(name.substr(0, prefix.size()), prefix))
        return name.substr(prefix.size());
    return name;
}

// A linear scan over the nineteen entries after the owner prefix is dropped. An unknown name gives
// nullptr.
const TableInfo* findTable(std::string_view name) {
    name = stripOwnerPrefix(name);
    for (const TableInfo& table : kTables)
        if (equalsIgnoreCase(table.name, name)) return &table;
    return nullptr;
}

// Uses the same ASCII case folding as findTable. The first matching column wins, and nullptr means
// the table has no such column.
const Column* findColumn(const TableInfo& table, std::string_view name) {
    for (const Column& column : table.columns)
        if (equalsIgnoreCase(column.name, name)) return &column;
    return nullptr;
}

std::span<const TableInfo* const> allTables() { return kTablePointers; }

// For session this yields "CREATE TABLE IF NOT EXISTS session (irand INTEGER PRIMARY KEY, cac TEXT
// NOT NULL DEFAULT '', dlogin TEXT, dlast TEXT, nexpired INTEGER NOT NULL DEFAULT 0)". IF NOT
// EXISTS lets the statement run again on a database that already has the table.
std::string createTableSql(const TableInfo& table) {
    std::string sql = "CREATE TABLE IF NOT EXISTS ";
    sql += table.name;
    sql += " (";
    bool first = true;
    for (const Column& column : table.columns) {
        if (!first) sql += ", ";
        first = false;
        sql += column.name;
        // The key is matched by exact spelling against the catalogue, and only the Int branch
        // reads it. A key column therefore becomes INTEGER PRIMARY KEY only when it is an Int
        // column.
        const bool key = table.key && std::string_view(table.key) == column.name;
        switch (column.type) {
            case ColumnType::Int:
                // Other numbers and texts get NOT NULL with a zero or empty default, so an insert
                // may name only the columns it fills.
                sql += key ? " INTEGER PRIMARY KEY" : " INTEGER NOT NULL DEFAULT 0";
                break;
            case ColumnType::Real:
                sql += " REAL NOT NULL DEFAULT 0";
                break;
            case ColumnType::Text:
                sql += " TEXT NOT NULL DEFAULT ''";
                break;
            case ColumnType::Date:
                sql += " TEXT";  // NULL while the event has not happened
                break;
        }
    }
    sql += ")";
    return sql;
}

}  // namespace orvane::testserver
