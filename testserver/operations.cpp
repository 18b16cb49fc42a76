// The operations of the statement gateway (OP 0-14): what each payload means to the server, and
// the answer it gets in one of the three layouts (one value, rows, tagged fields).
#include <algorithm>
#include <cstdio>
#include <span>

#include "testserver/company_server.h"
#include "util/scramble.h"
#include "testserver/seed.h"
#include "testserver/support.h"
#include "util/numbers.h"

namespace orvane::testserver {
namespace {

// Builds a one-value answer: the number followed by a line feed. Callers use it for result codes
// as well as for identifiers and counts.
std::string answer(int code) { return std::to_string(code) + "\n"; }

// ---- Answer fields -------------------------------------------------------------------------

enum class Fmt { Int, Fix2, Fix3, Fix4, Text, Date, DateTime, Scrambled, Cents };

// A null `expr` marks the picture-size slot, which selectList fills with the expression the query
// supplies.
struct Field {
    const char* expr;  // column or expression of the server's query (main table alias "a")
    Fmt fmt;
};

struct TagField {
    const char* tag;
    const char* column;
    Fmt fmt;
};

// Reads `column` of the current result row by position and renders it in the given format.
// `random` is shared across calls so that every scrambled value of an answer draws from the same
// generator state.
std::string formatValue(const Statement& row, int column, Fmt fmt, std::uint32_t& random) {
    switch (fmt) {
        case Fmt::Int:
            return std::to_string(row.integer(column));
        case Fmt::Fix2:
            return util::formatFixed(row.real(column), 2);
        case Fmt::Fix3:
            return util::formatFixed(row.real(column), 3);
        case Fmt::Fix4:
            return util::formatFixed(row.real(column), 4);
        case Fmt::Cents:
            return util::formatScaled(row.integer(column), 2);
        case Fmt::Date:
            // NULL dates become empty strings instead of being passed to the date helpers.
            return row.isNull(column) ? std::string() : datePart(row.text(column));
        case Fmt::DateTime:
            return row.isNull(column) ? std::string() : dateTimePart(row.text(column));
        case Fmt::Scrambled: {
            const std::string plain = row.text(column);
            // An empty value is returned unscrambled and leaves `random` untouched. Otherwise the
            // scrambled text is asked for four characters beyond the plain length.
            return plain.empty() ? plain : util::scrambleText(plain, plain.size() + 4, random);
        }
        case Fmt::Text:
            // Plain text leaves the switch and is read as-is below.
            break;
    }
    return row.text(column);
}

// Gives ad-hoc columns (OP 14) a format from their schema type: every Real shows two decimals, and
// Date columns show date and time.
Fmt formatOf(ColumnType type) {
    switch (type) {
        case ColumnType::Int:
            return Fmt::Int;
        case ColumnType::Real:
            return Fmt::Fix2;
        case ColumnType::Date:
            return Fmt::DateTime;
        case ColumnType::Text:
            break;
    }
    return Fmt::Text;
}

// Fields of a server record row (the record list, OP 1), in answer order.
constexpr Field kRecordListFields[] = {
    {"a.irid", Fmt::Int},        {"a.ddate", Fmt::Date},          {"a.cnum", Fmt::Text},
    {"a.nitemtype", Fmt::Int},   {"a.iitem", Fmt::Int},           {"a.fweight", Fmt::Fix3},
    {"a.famount", Fmt::Fix2},    {"a.cdes", Fmt::Text},           {"a.cemskind", Fmt::Text},
    {"a.npayway", Fmt::Int},     {"a.ifid", Fmt::Int},            {"a.csender", Fmt::Text},
    {"a.cdepart", Fmt::Text},    {"a.creceiver", Fmt::Text},      {"a.cmark", Fmt::Text},
    {"a.cgoods", Fmt::Text},     {"a.nstate", Fmt::Int},          {"a.csign", Fmt::Text},
    {"a.dadate", Fmt::DateTime}, {"a.cserviceno", Fmt::Text},     {"a.crno", Fmt::Text},
    {"a.ccno", Fmt::Text},       {"a.caddrfrom", Fmt::Text},      {"a.cphone", Fmt::Scrambled},
    {"a.fgoodst", Fmt::Fix2},    {"a.freturn", Fmt::Fix2},        {nullptr, Fmt::Int},  // pictures
    {"a.cpaydir", Fmt::Text},    {"a.cunit", Fmt::Text},          {"a.caddr", Fmt::Scrambled},
    {"a.cpost", Fmt::Text},      {"a.cmemo", Fmt::Text},          {"a.iquantity", Fmt::Int},
    {"a.igprice", Fmt::Cents},   {"a.cmoney", Fmt::Text},         {"a.cpack", Fmt::Text},
    {"a.ctransnote", Fmt::Text}, {"a.ireserve", Fmt::Int},        {"a.creserve", Fmt::Text},
    {"a.dsysdate", Fmt::DateTime}, {"a.cby1", Fmt::Text},         {"a.cby2", Fmt::Text},
    {"a.cby3", Fmt::Text},       {"a.cby4", Fmt::Text},           {"a.cby5", Fmt::Text},
    {"a.ccountry", Fmt::Text},   {"a.cprovince", Fmt::Text},      {"a.ccity", Fmt::Text},
    {"a.iivalue", Fmt::Cents},   {"a.idvalue", Fmt::Cents},       {"a.fgcustom", Fmt::Fix2},
    {"a.fgcrate", Fmt::Fix4},    {"a.cgoodsa", Fmt::Text},        {"a.cgcodea", Fmt::Text},
    {"a.cgcodeb", Fmt::Text},    {"a.cgcodec", Fmt::Text},        {"a.csidcard", Fmt::Text},
    {"a.cridcard", Fmt::Text},
};
// Pins the row width at 58 values, so an edit that shifts the answer layout fails to compile. The
// picture slot is value 27.
static_assert(std::size(kRecordListFields) == 58);

// Fields of an uploaded pre-record row (OP 8).
constexpr Field kPreRecordListFields[] = {
    {"a.iid", Fmt::Int},          {"a.ddate", Fmt::Date},       {"a.cnum", Fmt::Text},
    {"a.nitemtype", Fmt::Int},    {"a.iitem", Fmt::Int},        {"a.fweight", Fmt::Fix3},
    {"a.cdes", Fmt::Text},        {"a.cemskind", Fmt::Text},    {"a.npayway", Fmt::Int},
    {"a.csender", Fmt::Text},     {"a.creceiver", Fmt::Text},   {"a.cphone", Fmt::Scrambled},
    {"a.cgoods", Fmt::Text},      {"a.dsysdate", Fmt::DateTime}, {"a.cmark", Fmt::Text},
    {"a.cmemo", Fmt::Text},       {"a.cno", Fmt::Text},         {"a.crno", Fmt::Text},
    {"a.ccno", Fmt::Text},        {"a.creserve", Fmt::Text},    {"a.caddr", Fmt::Scrambled},
    {"a.cpost", Fmt::Text},       {"a.ctransnote", Fmt::Text},  {"a.cpack", Fmt::Text},
    {"a.cdepart", Fmt::Text},     {"a.ccountry", Fmt::Text},    {"a.cprovince", Fmt::Text},
    {"a.ccity", Fmt::Text},       {"a.cunit", Fmt::Text},       {"a.iquantity", Fmt::Int},
    {"a.igprice", Fmt::Cents},    {"a.cmoney", Fmt::Text},      {"a.iivalue", Fmt::Cents},
    {"a.idvalue", Fmt::Cents},    {"a.ireserve", Fmt::Int},     {"a.cby1", Fmt::Text},
    {"a.cby2", Fmt::Text},        {"a.cby3", Fmt::Text},        {"a.cby4", Fmt::Text},
    {"a.cby5", Fmt::Text},        {"a.cgoodsa", Fmt::Text},     {"a.cgcodea", Fmt::Text},
    {"a.cgcodeb", Fmt::Text},     {"a.cgcodec", Fmt::Text},     {"a.fgcustom", Fmt::Fix2},
    {"a.fgcrate", Fmt::Fix4},     {"a.fgoodst", Fmt::Fix2},     {"0", Fmt::Fix2},  // returned payment
    {"a.csidcard", Fmt::Text},    {"a.cridcard", Fmt::Text},
};
// Pins the row width at 50. Value 48 is the constant `0` that stands for the returned payment.
static_assert(std::size(kPreRecordListFields) == 50);

// Fields of a settlement entry row (OP 6).
constexpr Field kFeeFields[] = {
    {"a.ifid", Fmt::Int},   {"a.dpdate", Fmt::Date},  {"a.cinvoice", Fmt::Text},  {"a.ntype", Fmt::Int},
    {"a.ffee", Fmt::Fix2},  {"a.fticket", Fmt::Fix2}, {"a.ccurrency", Fmt::Text}, {"a.fsource", Fmt::Fix2},
    {"a.cmname", Fmt::Text}, {"a.cinput", Fmt::Text}, {"a.cmemo", Fmt::Text},
};

// Tags of an uploaded pre-record (OP 11).
constexpr TagField kPreRecordTags[] = {
    {"IID", "iid", Fmt::Int},           {"LANGUAGE", "nlanguage", Fmt::Int}, {"ITEMTYPE", "nitemtype", Fmt::Int},
    {"PAYWAY", "npayway", Fmt::Int},    {"ITEM", "iitem", Fmt::Int},         {"QUANTITY", "iquantity", Fmt::Int},
    {"GPRICE", "igprice", Fmt::Int},    {"DVALUE", "idvalue", Fmt::Int},     {"IVALUE", "iivalue", Fmt::Int},
    {"IRESERVE", "ireserve", Fmt::Int}, {"WEIGHT", "fweight", Fmt::Fix3},    {"CWEIGHT", "fcweight", Fmt::Fix3},
    {"AMOUNT", "famount", Fmt::Fix2},   {"GOODST", "fgoodst", Fmt::Fix2},    {"GOODSC", "fgoodsc", Fmt::Fix2},
    {"GCUSTOM", "fgcustom", Fmt::Fix2}, {"GCRATE", "fgcrate", Fmt::Fix4},    {"GWEIGHT", "fgweight", Fmt::Fix3},
    {"PAYDIR", "cpaydir", Fmt::Text},   {"MONEY", "cmoney", Fmt::Text},      {"ORIGIN", "corigin", Fmt::Text},
    {"LWH", "clwh", Fmt::Text},         {"EMSKIND", "cemskind", Fmt::Text},  {"ADDRFROM", "caddrfrom", Fmt::Text},
    {"DES", "cdes", Fmt::Text},         {"MARK", "cmark", Fmt::Text},        {"MEMO", "cmemo", Fmt::Text},
    {"NUM", "cnum", Fmt::Text},         {"RNO", "crno", Fmt::Text},          {"CNO", "ccno", Fmt::Text},
    {"NO", "cno", Fmt::Text},           {"CRESERVE", "creserve", Fmt::Text}, {"BY1", "cby1", Fmt::Text},
    {"BY2", "cby2", Fmt::Text},         {"BY3", "cby3", Fmt::Text},          {"BY4", "cby4", Fmt::Text},
    {"BY5", "cby5", Fmt::Text},         {"RNAME", "creceiver", Fmt::Text},   {"RUNIT", "cunit", Fmt::Text},
    {"RADDR", "caddr", Fmt::Scrambled}, {"RPOST", "cpost", Fmt::Text},       {"RPHONE", "cphone", Fmt::Scrambled},
    {"REMAIL", "cremail", Fmt::Text},   {"RSMS", "crsms", Fmt::Scrambled},   {"RCOUNTRY", "ccountry", Fmt::Text},
    {"RPROVINCE", "cprovince", Fmt::Text}, {"RCITY", "ccity", Fmt::Text},    {"SNAME", "csender", Fmt::Text},
    {"SUNIT", "csunit", Fmt::Text},     {"SADDR", "csaddr", Fmt::Text},      {"SPOST", "cspost", Fmt::Text},
    {"SPHONE", "csphone", Fmt::Text},   {"SEMAIL", "csemail", Fmt::Text},    {"SSMS", "cssms", Fmt::Text},
    {"SCOUNTRY", "cscountry", Fmt::Text}, {"SPROVINCE", "csprovince", Fmt::Text}, {"SCITY", "cscity", Fmt::Text},
    {"DEPART", "cdepart", Fmt::Text},   {"GOODS", "cgoods", Fmt::Text},      {"PACK", "cpack", Fmt::Text},
    {"TRANSNOTE", "ctransnote", Fmt::Text}, {"GOODSA", "cgoodsa", Fmt::Text}, {"GCODEA", "cgcodea", Fmt::Text},
    {"GCODEB", "cgcodeb", Fmt::Text},   {"GCODEC", "cgcodec", Fmt::Text},    {"GUNIT", "cgunit", Fmt::Text},
    {"SIDCARD", "csidcard", Fmt::Text}, {"RIDCARD", "cridcard", Fmt::Text},  {"DATE", "ddate", Fmt::Date},
    {"SYSDATE", "dsysdate", Fmt::DateTime}, {"AMOUNTC", "fpayamountc", Fmt::Fix2},
};

// Tags of a server record: the detail panel (OP 2) and the fields for printing (OP 7).
struct RecordTag {
    // One table serves two answers. The flags pick the rows: RID appears only in OP 2, and entries
    // such as WEIGHTB, MONEY, the ID cards, BY1-BY5 and CRESERVE appear only in OP 7.
    TagField field;
    bool detail;  // in the OP 2 answer
    bool print;   // in the OP 7 answer
};
// Array order is answer order, and opRecordDetail builds its select list in this same order.
constexpr RecordTag kRecordTags[] = {
    {{"RID", "irid", Fmt::Int}, true, false},          {{"IID", "iiid", Fmt::Int}, true, true},
    {{"FID", "ifid", Fmt::Int}, true, true},           {{"LANGUAGE", "nlanguage", Fmt::Int}, true, true},
    {{"ITEMTYPE", "nitemtype", Fmt::Int}, true, true}, {{"STATE", "nstate", Fmt::Int}, true, true},
    {{"BATCH", "ibatch", Fmt::Int}, true, true},       {{"IRESERVE", "ireserve", Fmt::Int}, true, true},
    {{"ITEM", "iitem", Fmt::Int}, true, true},         {{"QUANTITY", "iquantity", Fmt::Int}, true, true},
    {{"GPRICE", "igprice", Fmt::Int}, true, true},     {{"DVALUE", "idvalue", Fmt::Int}, true, true},
    {{"IVALUE", "iivalue", Fmt::Int}, true, true},     {{"FROM", "nfrom", Fmt::Int}, true, true},
    {{"PAYWAY", "npayway", Fmt::Int}, true, true},     {{"WEIGHT", "fweight", Fmt::Fix3}, true, true},
    {{"WEIGHTB", "fweightb", Fmt::Fix3}, false, true}, {{"AMOUNT", "famount", Fmt::Fix2}, true, true},
    {{"GOODST", "fgoodst", Fmt::Fix2}, true, true},    {{"GOODSC", "fgoodsc", Fmt::Fix2}, true, true},
    {{"SPRICE", "fsprice", Fmt::Fix2}, true, true},    {{"ABASE", "fbase", Fmt::Fix2}, true, true},
    {{"AADDON", "faddon", Fmt::Fix2}, true, true},     {{"ACUSTOM", "fcustom", Fmt::Fix2}, true, true},
    {{"AGET", "fget", Fmt::Fix2}, true, true},         {{"ACARRY", "fcarry", Fmt::Fix2}, true, true},
    {{"ASAFE", "fsafe", Fmt::Fix2}, true, true},       {{"APACK", "fpack", Fmt::Fix2}, true, true},
    {{"AOTHER", "fother", Fmt::Fix2}, true, true},     {{"ACHECK", "fcheck", Fmt::Fix2}, true, true},
    {{"AREMOTE", "fremote", Fmt::Fix2}, true, true},   {{"ABY", "fby", Fmt::Fix2}, true, true},
    {{"GCUSTOM", "fgcustom", Fmt::Fix2}, true, true},  {{"GCRATE", "fgcrate", Fmt::Fix4}, true, true},
    {{"PAYDIR", "cpaydir", Fmt::Text}, true, true},    {{"DATE", "ddate", Fmt::Date}, true, true},
    {{"SYSDATE", "dsysdate", Fmt::DateTime}, true, true}, {{"SENDDATE", "dsenddate", Fmt::DateTime}, true, true},
    {{"ADATE", "dadate", Fmt::DateTime}, true, true},  {{"EMSKIND", "cemskind", Fmt::Text}, true, true},
    {{"ADDRFROM", "caddrfrom", Fmt::Text}, true, true}, {{"DES", "cdes", Fmt::Text}, true, true},
    {{"MARK", "cmark", Fmt::Text}, true, true},        {{"NUM", "cnum", Fmt::Text}, true, true},
    {{"NO", "cserviceno", Fmt::Text}, true, true},     {{"RNO", "crno", Fmt::Text}, true, true},
    {{"CNO", "ccno", Fmt::Text}, true, true},          {{"INPUT", "cinput", Fmt::Text}, true, true},
    {{"RNAME", "creceiver", Fmt::Text}, true, true},   {{"RUNIT", "cunit", Fmt::Text}, true, true},
    {{"RADDR", "caddr", Fmt::Scrambled}, true, true},  {{"RPHONE", "cphone", Fmt::Scrambled}, true, true},
    {{"RSMS", "crsms", Fmt::Scrambled}, true, true},   {{"REMAIL", "cremail", Fmt::Text}, true, true},
    {{"RPOST", "cpost", Fmt::Text}, true, true},       {{"RCOUNTRY", "ccountry", Fmt::Text}, true, true},
    {{"RPROVINCE", "cprovince", Fmt::Text}, true, true}, {{"RCITY", "ccity", Fmt::Text}, true, true},
    {{"SNAME", "csender", Fmt::Text}, true, true},     {{"SUNIT", "csunit", Fmt::Text}, true, true},
    {{"SADDR", "csaddr", Fmt::Text}, true, true},      {{"SPHONE", "csphone", Fmt::Text}, true, true},
    {{"SSMS", "cssms", Fmt::Text}, true, true},        {{"SEMAIL", "csemail", Fmt::Text}, true, true},
    {{"SPOST", "cspost", Fmt::Text}, true, true},      {{"SCOUNTRY", "cscountry", Fmt::Text}, true, true},
    {{"SPROVINCE", "csprovince", Fmt::Text}, true, true}, {{"SCITY", "cscity", Fmt::Text}, true, true},
    {{"DEPART", "cdepart", Fmt::Text}, true, true},    {{"GOODS", "cgoods", Fmt::Text}, true, true},
    {{"PACK", "cpack", Fmt::Text}, true, true},        {{"TRANSNOTE", "ctransnote", Fmt::Text}, true, true},
    {{"SIGN", "csign", Fmt::Text}, true, true},        {{"GOODSA", "cgoodsa", Fmt::Text}, true, true},
    {{"GCODEA", "cgcodea", Fmt::Text}, true, true},    {{"GCODEB", "cgcodeb", Fmt::Text}, true, true},
    {{"GCODEC", "cgcodec", Fmt::Text}, true, true},    {{"MONEY", "cmoney", Fmt::Text}, false, true},
    {{"SIDCARD", "csidcard", Fmt::Text}, false, true}, {{"RIDCARD", "cridcard", Fmt::Text}, false, true},
    {{"BY1", "cby1", Fmt::Text}, false, true},         {{"BY2", "cby2", Fmt::Text}, false, true},
    {{"BY3", "cby3", Fmt::Text}, false, true},         {{"BY4", "cby4", Fmt::Text}, false, true},
    {{"BY5", "cby5", Fmt::Text}, false, true},         {{"CRESERVE", "creserve", Fmt::Text}, false, true},
};

// ---- Upload arguments ----------------------------------------------------------------------

enum class Role { Customer, Int, Real, Text, Date, Marker, Empty, Zero, Goods, Pieces };

// Roles that only check a value (Customer, Marker, Empty, Zero) and the two embedded statements
// carry no column.
struct ArgSpec {
    Role role;
    const char* column = nullptr;  // "cno" stands for the transfer number of either table
};

// Compared byte for byte at every Marker position here and at the marker slot of OP 4.
constexpr std::string_view kMarker = "*A\aB\aC\aD\a";

// The first 64 arguments are shared by the pre-record and the direct upload calls. The macro is
// undefined once both lists are built.
#define ORVANE_UPLOAD_ARGS_1_TO_64                                                                               \
    {Role::Customer}, {Role::Int, "nitemtype"}, {Role::Int, "nlanguage"}, {Role::Date, "ddate"},                 \
        {Role::Int, "npayway"}, {Role::Marker}, {Role::Text, "cemskind"}, {Role::Text, "caddrfrom"},             \
        {Role::Text, "cdes"}, {Role::Text, "cnum"}, {Role::Real, "fweight"}, {Role::Real, "famount"},            \
        {Role::Text, "csender"}, {Role::Text, "creceiver"}, {Role::Text, "cphone"}, {Role::Text, "cunit"},       \
        {Role::Text, "cpost"}, {Role::Text, "caddr"}, {Role::Text, "ccountry"}, {Role::Text, "ccity"},           \
        {Role::Text, "cprovince"}, {Role::Text, "cmemo"}, {Role::Text, "clwh"}, {Role::Real, "fcweight"},        \
        {Role::Text, "cgoods"}, {Role::Int, "iquantity"}, {Role::Int, "igprice"}, {Role::Text, "cpack"},         \
        {Role::Text, "ctransnote"}, {Role::Int, "idvalue"}, {Role::Int, "iivalue"}, {Role::Text, "cmoney"},      \
        {Role::Text, "csunit"}, {Role::Text, "csaddr"}, {Role::Text, "csphone"}, {Role::Text, "cspost"},         \
        {Role::Text, "cscountry"}, {Role::Text, "csprovince"}, {Role::Text, "cscity"}, {Role::Text, "cmark"},    \
        {Role::Text, "cpaydir"}, {Role::Text, "corigin"}, {Role::Int, "iitem"}, {Role::Empty},                   \
        {Role::Real, "fpayamount"}, {Role::Real, "fpayamountc"}, {Role::Text, "cssms"}, {Role::Real, "fgoodst"}, \
        {Role::Real, "fgoodsc"}, {Role::Text, "cdepart"}, {Role::Text, "csemail"}, {Role::Text, "cremail"},      \
        {Role::Text, "crsms"}, {Role::Text, "cno"}, {Role::Text, "crno"}, {Role::Text, "ccno"},                  \
        {Role::Text, "creserve"}, {Role::Int, "ireserve"}, {Role::Text, "cgunit"}, {Role::Text, "cby1"},         \
        {Role::Text, "cby2"}, {Role::Text, "cby3"}, {Role::Text, "cby4"}, {Role::Text, "cby5"}

// The pre-record procedures take 84 arguments: the shared 64, then goods before pieces, customs
// fields, two empty texts and seven `framount` values.
constexpr ArgSpec kPreRecordArgs[] = {
    ORVANE_UPLOAD_ARGS_1_TO_64,
    {Role::Goods},
    {Role::Pieces},
    {Role::Text, "cgoodsa"},
    {Role::Text, "cgcodea"},
    {Role::Text, "cgcodeb"},
    {Role::Text, "cgcodec"},
    {Role::Real, "fgcustom"},
    {Role::Real, "fgcrate"},
    {Role::Empty},
    {Role::Empty},
    {Role::Real, "framount1"},
    {Role::Real, "framount2"},
    {Role::Real, "framount3"},
    {Role::Real, "framount4"},
    {Role::Real, "framount5"},
    {Role::Real, "framount6"},
    {Role::Real, "framount7"},
    {Role::Text, "csidcard"},
    {Role::Text, "cridcard"},
    {Role::Real, "fgweight"},
};
static_assert(std::size(kPreRecordArgs) == 84);

// The direct procedure takes 90 arguments. Pieces come before goods here, and the literal zeros
// and the empty text are checked but stored nowhere.
constexpr ArgSpec kDirectArgs[] = {
    ORVANE_UPLOAD_ARGS_1_TO_64,
    {Role::Pieces},
    {Role::Goods},
    {Role::Zero},
    {Role::Zero},
    {Role::Zero},
    {Role::Zero},
    {Role::Empty},
    {Role::Text, "cgoodsa"},
    {Role::Text, "cgcodea"},
    {Role::Text, "cgcodeb"},
    {Role::Text, "cgcodec"},
    {Role::Real, "fgcustom"},
    {Role::Real, "fgcrate"},
    {Role::Real, "framount1"},
    {Role::Real, "framount2"},
    {Role::Real, "framount3"},
    {Role::Real, "framount4"},
    {Role::Real, "framount5"},
    {Role::Real, "framount6"},
    {Role::Real, "framount7"},
    {Role::Zero},
    {Role::Zero},
    {Role::Zero},
    {Role::Text, "csidcard"},
    {Role::Text, "cridcard"},
    {Role::Real, "fgweight"},
};
static_assert(std::size(kDirectArgs) == 90);

#undef ORVANE_UPLOAD_ARGS_1_TO_64

// Column lists given to checkEmbeddedInsert. The pre-record child tables are keyed by `iid`, the
// record tables by `irid`.
constexpr const char* kPreGoodsColumns[] = {"wpos",    "iid",     "cgoods",  "cunit",    "iquantity",
                                            "fprice",  "cgoodsa", "cgcodea", "cgcodeb",  "cgcodec",
                                            "fgcustom", "fgcrate", "fgweight"};
constexpr const char* kRecordGoodsColumns[] = {"wpos",    "irid",    "cgoods",  "cunit",    "iquantity",
                                               "fprice",  "cgoodsa", "cgcodea", "cgcodeb",  "cgcodec",
                                               "fgcustom", "fgcrate", "fgweight"};
constexpr const char* kPreItemColumns[] = {"iid",     "ilong",   "iwidth",   "iheight", "iweight", "npercent",
                                           "cno",     "famount", "fcost",    "ibag",    "wpos",    "cgoods",
                                           "iquantity", "iprice", "crno",    "cgoodsa", "cgcodea", "cgcodeb",
                                           "cgcodec", "fgcustom", "fgcrate"};
constexpr const char* kRecordWeightColumns[] = {"irid",    "ilong",   "iwidth",   "iheight", "iweight", "npercent",
                                                "cno",     "famount", "fcost",    "ibag",    "wpos",    "cgoods",
                                                "iquantity", "iprice", "crno",    "cnum",    "cgoodsa", "cgcodea",
                                                "cgcodeb", "cgcodec", "fgcustom", "fgcrate"};

// Accepts only numbers with no decimal point: "12" passes, "12.0" does not.
bool isInteger(const CallArg& arg) {
    return arg.kind == CallArg::Kind::Number && arg.value.find('.') == std::string::npos;
}

// Case-insensitive search for five X characters, so "ABxxxxx123" counts as still holding the
// placeholder.
bool containsPlaceholder(std::string_view number) {
    std::string folded(number);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded.find("XXXXX") != std::string::npos;
}

// The values of an upload call, checked against its argument list and turned into a row.
struct UploadValues {
    // `row` collects the stored columns. The three strings after it keep copies of the waybill
    // number, destination and express kind for the checks that follow. The two statement fields
    // hold embedded insert text that the caller runs once the row id is known.
    Row row;
    std::string number;
    std::string destination;
    std::string kind;
    std::string goodsStatement;
    std::string pieceStatement;
};

// 0, or the code to answer and the reason.
int readUploadArgs(std::span<const CallArg> args, std::span<const ArgSpec> wanted, std::int64_t customer,
                   const char* transferColumn, UploadValues& out, std::string& why) {
    if (args.size() != wanted.size()) {
        why = "the call has " + std::to_string(args.size()) + " arguments, not " + std::to_string(wanted.size());
        return code::kStatement;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const CallArg& arg = args[i];
        const ArgSpec& want = wanted[i];
        const std::string position = "argument " + std::to_string(i + 1);
        const bool text = arg.kind == CallArg::Kind::Text;
        switch (want.role) {
            case Role::Customer:
                if (!isInteger(arg)) return why = position + " is not the customer number", code::kStatement;
                if (arg.value != std::to_string(customer))
                    return why = "the statement names customer " + arg.value, code::kNoCustomer;
                break;
            case Role::Int:
                if (!isInteger(arg)) return why = position + " is not an integer", code::kStatement;
                // An integer that cannot be parsed (for example, one out of range) is stored as 0.
                out.row.integer(want.column, util::parseInteger(arg.value).value_or(0));
                break;
            case Role::Real:
                if (arg.kind != CallArg::Kind::Number) return why = position + " is not a number", code::kStatement;
                out.row.real(want.column, util::parseDecimal(arg.value).value_or(0.0));
                break;
            case Role::Zero:
                // An unparsable number falls back to 1.0, so it is refused like any non-zero
                // value.
                if (arg.kind != CallArg::Kind::Number || util::parseDecimal(arg.value).value_or(1.0) != 0.0)
                    return why = position + " is not the literal 0", code::kStatement;
                break;
            case Role::Empty:
                if (!text || !arg.value.empty()) return why = position + " is not the empty text", code::kStatement;
                break;
            case Role::Marker:
                if (!text || arg.value != kMarker) return why = position + " is not the marker text", code::kStatement;
                break;
            case Role::Date: {
                if (!text) return why = position + " is not a text", code::kStatement;
                auto date = canonicalDateTime(arg.value);
                // A malformed date is a data error (kDataError), not a statement error.
                if (!date) return why = "business date '" + arg.value + "' is not a date", code::kDataError;
                out.row.text(want.column, *date);
                break;
            }
            case Role::Text:
                if (!text) return why = position + " is not a text", code::kStatement;
                // The shared `cno` slot is written to the column the caller names: `cserviceno`
                // for direct uploads, `cno` for pre-records.
                out.row.text(std::string_view(want.column) == "cno" ? transferColumn : want.column, arg.value);
                // These three values are kept apart from the row for the checks after the loop and
                // in opUpload.
                if (std::string_view(want.column) == "cnum") out.number = arg.value;
                if (std::string_view(want.column) == "cdes") out.destination = arg.value;
                if (std::string_view(want.column) == "cemskind") out.kind = arg.value;
                break;
            case Role::Goods:
                if (!text) return why = position + " is not a text", code::kStatement;
                out.goodsStatement = arg.value;
                break;
            case Role::Pieces:
                if (!text) return why = position + " is not a text", code::kStatement;
                out.pieceStatement = arg.value;
                break;
        }
    }
    // These checks run only after every argument has passed its type check. The waybill number
    // must be 7 to 30 characters inclusive and free of the placeholder, and the destination must
    // not be blank after trimming.
    if (out.number.size() < 7 || out.number.size() > 30) return why = "waybill number length", code::kDataCheck;
    if (containsPlaceholder(out.number)) return why = "waybill number still holds the placeholder", code::kDataCheck;
    if (trimPayload(out.destination).empty()) return why = "no destination", code::kDataCheck;
    return 0;
}

// SQL and parameters of a query the server builds around a client condition.
struct BuiltQuery {
    // `condition` is borrowed: the condition it points at must outlive every statement bound from
    // it.
    std::string sql;
    std::int64_t customer = 0;
    const BuiltCondition* condition = nullptr;
};

// The customer first (the server's own restriction), then the client condition's literals.
void bindQuery(Statement& stmt, const BuiltQuery& q) {
    // Every FROM clause places `a.icid=?` before the client condition, so the customer takes index
    // 1 and the condition's literals follow as text, in their own order.
    int index = 1;
    stmt.bindInt(index++, q.customer);
    for (const std::string& p : q.condition->params) stmt.bindText(index++, p);
}

// Joins the field expressions with commas, putting `pictureExpr` in the slot whose expression is
// null.
std::string selectList(std::span<const Field> fields, const char* pictureExpr) {
    std::string list;
    for (const Field& f : fields) {
        if (!list.empty()) list += ", ";
        list += f.expr ? f.expr : pictureExpr;
    }
    return list;
}

// Values are joined by line feeds and the row ends with BEL. Result column i matches field i
// because selectList used the same order.
void appendRow(std::string& out, const Statement& row, std::span<const Field> fields, std::uint32_t& random) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\n';
        out += cleanValue(formatValue(row, static_cast<int>(i), fields[i].fmt, random));
    }
    out += '\a';
}

// Header of a row answer: total, line feed, page, line feed, BEL. An empty result gives
// "0\n1\n\a".
std::string rowHeader(std::int64_t total, std::int64_t page) {
    return std::to_string(total) + "\n" + std::to_string(page) + "\n\a";
}

}  // namespace

// ---- Embedded statements -------------------------------------------------------------------

int CompanyServer::runEmbeddedInsert(int op, std::string_view text, const InsertExpectation& expect,
                                     std::int64_t id) {
    // checkEmbeddedInsert validates the client's statement and turns it into `sql` and a row
    // count. Zero rows means nothing is executed, and the call still succeeds.
    std::string sql;
    std::size_t rows = 0;
    if (Outcome o = checkEmbeddedInsert(text, expect, id, sql, rows); !o.ok) {
        refuse(op, code::kStatement, std::string("embedded insert into ") + expect.table->name + ": " + o.error);
        return code::kStatement;
    }
    // An empty goods or pieces list is a success that leaves the database untouched.
    if (rows == 0) return 0;
    // Only an insert into the expected table may run, whatever the text turned out to be.
    struct Allowed {
        // Handed to SQLite as the authorizer's user pointer. It stays on the stack until the
        // authorizer is removed below.
        const char* table;
    } allowed{expect.table->name};
    // SQLite asks this callback about each action while compiling `sql`. Only the SELECT action
    // and an INSERT into the expected table pass; every other action is denied, which makes exec
    // fail.
    sqlite3_set_authorizer(
        db_.handle(),
        [](void* user, int action, const char* a1, const char*, const char*, const char*) -> int {
            const auto* permit = static_cast<const Allowed*>(user);
            if (action == SQLITE_SELECT) return SQLITE_OK;
            if (action == SQLITE_INSERT && a1 && std::string_view(a1) == permit->table) return SQLITE_OK;
            return SQLITE_DENY;
        },
        &allowed);
    std::string error;
    const bool ok = db_.exec(sql, &error);
    // The authorizer is removed before the outcome is checked, so later statements on db_ are not
    // restricted.
    sqlite3_set_authorizer(db_.handle(), nullptr, nullptr);
    if (!ok) {
        refuse(op, code::kDatabase, std::string("embedded insert into ") + expect.table->name + " failed: " + error);
        return code::kDatabase;
    }
    return 0;
}

// ---- OP 0: upload or change a pre-record -----------------------------------------------------

std::string CompanyServer::opUpload(const Envelope& e, const Session& s) {
    // Handles three procedures. The direct one creates a server record, the add one creates a
    // pre-record, and the modify one rewrites an unprocessed pre-record. Everything after argument
    // checks runs in one transaction.
    ProcedureCall call;
    if (Outcome o = parseProcedureCall(e.data, call); !o.ok) return refuse(0, code::kStatement, o.error);

    const bool direct = call.procedure == "cp_client_rec_add_ec_exx";
    const bool modify = call.procedure == "cp_rec_pre_input_mod_ec_exx";
    if (!direct && !modify && call.procedure != "cp_rec_pre_input_add_ec_exx")
        return refuse(0, code::kStatement, "unknown procedure " + call.procedure);
    // Direct uploads are allowed only for sessions in mode 1.
    if (direct && s.mode != 1) return refuse(0, code::kAccountKind, "direct upload from a pre-record account");

    std::span<const CallArg> args = call.args;
    std::int64_t serverId = 0;
    // The modify call carries the server identifier as an extra first argument. It must equal the
    // envelope ID and is cut off before matching the 84-argument list.
    if (modify) {
        if (args.empty() || !isInteger(args[0])) return refuse(0, code::kStatement, "server identifier missing");
        serverId = util::parseInteger(args[0].value).value_or(0);
        if (serverId != e.id) return refuse(0, code::kId, "envelope ID differs from the record changed");
        args = args.subspan(1);
    }
    UploadValues v;
    std::string why;
    const std::span<const ArgSpec> wanted = direct ? std::span<const ArgSpec>(kDirectArgs) : kPreRecordArgs;
    if (int c = readUploadArgs(args, wanted, s.customer, direct ? "cserviceno" : "cno", v, why); c != 0)
        return refuse(0, c, why);
    {
        // The express kind is checked against `ems_kind` before the transaction starts.
        Statement kind = db_.prepare("SELECT 1 FROM ems_kind WHERE ccode=?");
        kind.bindText(1, v.kind);
        if (!kind.next()) return refuse(0, code::kDataCheck, "unknown express kind code '" + v.kind + "'");
    }

    // Each refusal from here on returns without tx.commit().
    Transaction tx(db_);
    if (!tx.active()) return refuse(0, code::kDatabase, db_.lastError());
    if (modify) {
        Statement current = db_.prepare("SELECT irid FROM rec_pre_input WHERE iid=? AND icid=?");
        current.bindInt(1, serverId).bindInt(2, s.customer);
        if (!current.next()) return refuse(0, code::kDataError, "no such pre-record of this customer");
        // A non-zero `irid` means the pre-record has become a server record and can no longer be
        // changed.
        if (current.integer(0) > 0) return refuse(0, code::kProcessed, "the pre-record has been processed");
    }
    {
        // Looks for the waybill number on any other pre-record (`iid<>?` excludes the one being
        // changed), or on any record not made from this pre-record. For new uploads serverId is 0.
        Statement dup = db_.prepare(
            "SELECT 1 FROM rec_pre_input WHERE cnum=? AND iid<>? UNION ALL "
            "SELECT 1 FROM client_rec WHERE cnum=? AND irid NOT IN (SELECT irid FROM rec_pre_input WHERE iid=?)");
        dup.bindText(1, v.number).bindInt(2, serverId).bindText(3, v.number).bindInt(4, serverId);
        if (dup.next()) return refuse(0, code::kDuplicate, "waybill number " + v.number + " exists");
    }
    // Stamps the server's current time and the uploading account on all three kinds of row.
    v.row.text("dsysdate", nowText()).text("cinput", s.account);
    std::int64_t id = serverId;
    std::string error;
    if (direct) {
        // A direct record starts in state 0 with `nfrom` 1. The update below copies the uploaded
        // amount into the base and sale prices and the weight into `fweightb`.
        v.row.integer("icid", s.customer).integer("nstate", 0).integer("nfrom", 1);
        if (!v.row.insert(db_, "client_rec", &id, &error)) return refuse(0, code::kDatabase, error);
        Statement fees = db_.prepare("UPDATE client_rec SET fbase=famount, fsprice=famount, fweightb=fweight WHERE irid=?");
        fees.bindInt(1, id).run();
    } else if (modify) {
        // A change overwrites the row and then deletes its goods and pieces, so the embedded
        // inserts below rebuild them from scratch.
        if (!v.row.update(db_, "rec_pre_input", "iid", serverId, &error)) return refuse(0, code::kDatabase, error);
        Statement goods = db_.prepare("DELETE FROM rec_pre_input_goods WHERE iid=?");
        goods.bindInt(1, serverId).run();
        Statement items = db_.prepare("DELETE FROM rec_pre_input_item WHERE iid=?");
        items.bindInt(1, serverId).run();
    } else {
        // `irid` 0 marks a new pre-record as not yet processed.
        v.row.integer("icid", s.customer).integer("irid", 0);
        if (!v.row.insert(db_, "rec_pre_input", &id, &error)) return refuse(0, code::kDatabase, error);
    }

    InsertExpectation goods;
    InsertExpectation pieces;
    // Set for additions and cleared for changes; passed on to checkEmbeddedInsert.
    goods.placeholder = pieces.placeholder = !modify;
    if (direct) {
        goods.table = findTable("client_rec_goods");
        goods.columns = kRecordGoodsColumns;
        goods.idColumn = "irid";
        pieces.table = findTable("client_rec_weight_detail");
        pieces.columns = kRecordWeightColumns;
        pieces.idColumn = "irid";
    } else {
        goods.table = findTable("rec_pre_input_goods");
        goods.columns = kPreGoodsColumns;
        goods.idColumn = "iid";
        pieces.table = findTable("rec_pre_input_item");
        pieces.columns = kPreItemColumns;
        pieces.idColumn = "iid";
    }
    // runEmbeddedInsert has already refused with its reason, so only the code is answered, and the
    // transaction is left uncommitted.
    if (int c = runEmbeddedInsert(0, v.goodsStatement, goods, id); c != 0) return answer(c);
    if (int c = runEmbeddedInsert(0, v.pieceStatement, pieces, id); c != 0) return answer(c);
    if (!tx.commit()) return refuse(0, code::kDatabase, db_.lastError());
    // The answer is the identifier of the row written: the new record or pre-record, or the one
    // changed.
    return answer(static_cast<int>(id));
}

// ---- List queries ----------------------------------------------------------------------------

struct CompanyServer::PagedQuery {
    // Holds the FROM and WHERE text that both the count and the row query reuse.
    std::string from;      // FROM ... WHERE a.icid=? AND (condition)
    BuiltQuery built;
    std::span<const Field> fields;
    const char* picture;   // the picture-size expression of the rows
    const char* orderBy;
    std::int64_t pageSize;
};

// Counts the matches, then clamps the requested page (the callers pass the envelope ID) to the
// pages that exist. With 45 rows and a page size of 20 there are 3 pages: page 7 becomes 3 (offset
// 40) and page 0 becomes 1.
std::string CompanyServer::pagedList(int op, const PagedQuery& query, std::int64_t requestedPage) {
    Statement count = reader_.prepare("SELECT COUNT(*) " + query.from);
    if (!count.valid()) return refuse(op, code::kDatabase, reader_.lastError());
    bindQuery(count, query.built);
    if (!count.next()) return refuse(op, code::kDatabase, reader_.lastError());
    const std::int64_t total = count.integer(0);
    // No matches gives just the header, page 1, and the row query is skipped.
    if (total == 0) return rowHeader(0, 1);
    const std::int64_t pages = (total + query.pageSize - 1) / query.pageSize;
    const std::int64_t page = std::clamp<std::int64_t>(requestedPage, 1, pages);
    Statement rows = reader_.prepare("SELECT " + selectList(query.fields, query.picture) + " " + query.from +
                                     " ORDER BY " + query.orderBy + " LIMIT " + std::to_string(query.pageSize) +
                                     " OFFSET " + std::to_string((page - 1) * query.pageSize));
    if (!rows.valid()) return refuse(op, code::kDatabase, reader_.lastError());
    bindQuery(rows, query.built);
    std::string out = rowHeader(total, page);
    while (rows.next()) appendRow(out, rows, query.fields, random_);
    // next() also stops on an error, so the final result tells the end of the rows apart from a
    // failure.
    if (rows.result() != SQLITE_DONE) return refuse(op, code::kDatabase, reader_.lastError());
    return out;
}

// With the picture table joined, the picture slot carries its size, 0 when a record has no
// picture; otherwise the slot is a literal 0. Newest business date first, and among equal dates
// the highest identifier first.
std::string CompanyServer::opRecordList(const Envelope& e, const Session& s) {
    FromQuery q;
    if (Outcome o = parseFromQuery(e.data, "client_rec", true, q); !o.ok) return refuse(1, code::kStatement, o.error);
    std::string from = "FROM client_rec a";
    if (q.picturesJoined) from += " LEFT OUTER JOIN client_rec_pic b ON (a.irid=b.irid)";
    from += " WHERE a.icid=? AND (" + q.condition.sql + ")";
    // `q.condition` lives until pagedList returns, so the borrowed pointer stays valid.
    return pagedList(1,
                     {from, BuiltQuery{from, s.customer, &q.condition}, kRecordListFields,
                      q.picturesJoined ? "COALESCE(b.isize,0)" : "0", "a.ddate DESC, a.irid DESC",
                      options_.recordPageSize},
                     e.id);
}

// Pre-records are listed newest first by identifier, with no picture column.
std::string CompanyServer::opPreRecordList(const Envelope& e, const Session& s) {
    FromQuery q;
    if (Outcome o = parseFromQuery(e.data, "rec_pre_input", false, q); !o.ok)
        return refuse(8, code::kStatement, o.error);
    const std::string from = "FROM rec_pre_input a WHERE a.icid=? AND (" + q.condition.sql + ")";
    return pagedList(8,
                     {from, BuiltQuery{from, s.customer, &q.condition}, kPreRecordListFields, "0", "a.iid DESC",
                      options_.preRecordPageSize},
                     e.id);
}

// Settlement entries are listed by payment date, newest first.
std::string CompanyServer::opSettlementEntries(const Envelope& e, const Session& s) {
    FromQuery q;
    if (Outcome o = parseFromQuery(e.data, "client_fee", false, q); !o.ok) return refuse(6, code::kStatement, o.error);
    const std::string from = "FROM client_fee a WHERE a.icid=? AND (" + q.condition.sql + ")";
    return pagedList(6,
                     {from, BuiltQuery{from, s.customer, &q.condition}, kFeeFields, "0", "a.dpdate DESC, a.ifid DESC",
                      options_.feePageSize},
                     e.id);
}

// Each record is joined to its latest track row (the highest `itid`), so records with no track row
// do not appear. There is no paging: every match is one row, and the header says page 1.
std::string CompanyServer::opTracking(const Envelope& e, const Session& s) {
    BuiltCondition condition;
    if (Outcome o = parseCondition(e.data, "client_rec", "a", condition); !o.ok)
        return refuse(13, code::kStatement, o.error);
    const std::string from =
        "FROM client_rec a JOIN client_rec_track t ON t.itid=(SELECT MAX(itid) FROM client_rec_track WHERE "
        "irid=a.irid) WHERE a.icid=? AND (" +
        condition.sql + ")";
    BuiltQuery built{from, s.customer, &condition};
    Statement rows = reader_.prepare(
        "SELECT a.irid, t.ddate, t.cplace, t.cdetail, t.cplace_en, t.cdetail_en " + from + " ORDER BY a.irid");
    if (!rows.valid()) return refuse(13, code::kDatabase, reader_.lastError());
    bindQuery(rows, built);
    // Locale 1033 prefers the English place and detail, falling back to the other text where the
    // English one is empty.
    const bool english = e.locale == 1033;
    std::string body;
    std::int64_t count = 0;
    while (rows.next()) {
        std::string place = rows.text(2);
        std::string detail = rows.text(3);
        if (english && !rows.text(4).empty()) place = rows.text(4);
        if (english && !rows.text(5).empty()) detail = rows.text(5);
        body += std::to_string(rows.integer(0)) + "\n" + cleanValue(dateTimePart(rows.text(1))) + "\n" +
                cleanValue(place) + "\n" + cleanValue(detail) + "\a";
        ++count;
    }
    if (rows.result() != SQLITE_DONE) return refuse(13, code::kDatabase, reader_.lastError());
    return rowHeader(count, 1) + body;
}

// The client names the table (one of the two listed) and the columns. Each column's format comes
// from its schema type, and the envelope number sets the row limit, clamped to 1..5000.
std::string CompanyServer::opMarketCheck(const Envelope& e, const Session& s) {
    static constexpr const char* kTables[] = {"rec_pre_input", "client_rec"};
    SelectQuery q;
    if (Outcome o = parseSelectQuery(e.data, kTables, q); !o.ok) return refuse(14, code::kStatement, o.error);
    std::vector<Field> fields;
    std::vector<std::string> exprs;
    exprs.reserve(q.columns.size());
    // `fields` stores pointers into these strings, so `exprs` must not change while `fields` is in
    // use.
    for (const std::string& column : q.columns) exprs.push_back("a." + column);
    for (std::size_t i = 0; i < q.columns.size(); ++i)
        fields.push_back({exprs[i].c_str(), formatOf(findColumn(*q.table, q.columns[i])->type)});
    const std::string from = std::string("FROM ") + q.table->name + " a WHERE a.icid=? AND (" + q.condition.sql + ")";
    BuiltQuery built{from, s.customer, &q.condition};
    const int limit = std::clamp(e.number, 1, 5000);
    Statement rows = reader_.prepare("SELECT " + selectList(fields, "0") + " " + from + " ORDER BY 1 LIMIT " +
                                     std::to_string(limit));
    if (!rows.valid()) return refuse(14, code::kDatabase, reader_.lastError());
    bindQuery(rows, built);
    std::string body;
    std::int64_t count = 0;
    while (rows.next()) {
        appendRow(body, rows, fields, random_);
        ++count;
    }
    if (rows.result() != SQLITE_DONE) return refuse(14, code::kDatabase, reader_.lastError());
    return rowHeader(count, 1) + body;
}

// ---- Single records --------------------------------------------------------------------------

std::string CompanyServer::opRecordDetail(const Envelope& e, const Session& s, bool forPrinting) {
    // One routine serves OP 2 (the detail panel) and OP 7 (the print fields); the flag picks the
    // tags.
    const int op = forPrinting ? 7 : 2;
    std::string columns;
    std::vector<const TagField*> tags;
    // Columns and tags are collected in the same order, so result column i belongs to tags[i].
    for (const RecordTag& t : kRecordTags) {
        if (forPrinting ? !t.print : !t.detail) continue;
        if (!columns.empty()) columns += ", ";
        columns += std::string("a.") + t.field.column;
        tags.push_back(&t.field);
    }
    Statement row;
    // OP 7 takes the lowest-numbered record matching the client condition. OP 2 takes the record
    // whose identifier is the envelope ID.
    if (forPrinting) {
        FromQuery q;
        if (Outcome o = parseFromQuery(e.data, "client_rec", false, q); !o.ok)
            return refuse(op, code::kStatement, o.error);
        const std::string from = "FROM client_rec a WHERE a.icid=? AND (" + q.condition.sql + ")";
        row = reader_.prepare("SELECT " + columns + " " + from + " ORDER BY a.irid LIMIT 1");
        if (!row.valid()) return refuse(op, code::kDatabase, reader_.lastError());
        BuiltQuery built{from, s.customer, &q.condition};
        bindQuery(row, built);
    } else {
        row = db_.prepare("SELECT " + columns + " FROM client_rec a WHERE a.irid=? AND a.icid=?");
        row.bindInt(1, e.id).bindInt(2, s.customer);
    }
    // No record gives the answer "0". A failed step is told apart by result() and answered as a
    // database error.
    if (!row.next()) {
        if (row.result() != SQLITE_DONE) return refuse(op, code::kDatabase, db_.lastError());
        return answer(0);
    }
    // The leading "1" line announces one record; tagged fields follow.
    std::string out = "1\n";
    for (std::size_t i = 0; i < tags.size(); ++i)
        appendTag(out, tags[i]->tag, formatValue(row, static_cast<int>(i), tags[i]->fmt, random_));
    return out;
}

// Answers one pre-record of the session customer, named by the envelope ID, as tagged fields
// followed by its goods and pieces blocks. An unknown identifier is refused with kId.
std::string CompanyServer::opPreRecordFields(const Envelope& e, const Session& s) {
    std::string columns;
    for (const TagField& t : kPreRecordTags) {
        if (!columns.empty()) columns += ", ";
        columns += t.column;
    }
    Statement row = db_.prepare("SELECT " + columns + " FROM rec_pre_input WHERE iid=? AND icid=?");
    row.bindInt(1, e.id).bindInt(2, s.customer);
    if (!row.next()) return refuse(11, code::kId, "no pre-record " + std::to_string(e.id) + " of this customer");
    std::string out = "1\n";
    // Column i of the row was selected in kPreRecordTags order, so it pairs with entry i.
    for (std::size_t i = 0; i < std::size(kPreRecordTags); ++i)
        appendTag(out, kPreRecordTags[i].tag, formatValue(row, static_cast<int>(i), kPreRecordTags[i].fmt, random_));

    // Goods lines: quantity, price, goods, duty, tax rate, alias, three codes, unit, weight.
    std::string goods;
    // One tab-separated line per goods row, ordered by position and then by insertion.
    Statement g = db_.prepare(
        "SELECT iquantity, fprice, cgoods, fgcustom, fgcrate, cgoodsa, cgcodea, cgcodeb, cgcodec, cunit, fgweight"
        " FROM rec_pre_input_goods WHERE iid=? ORDER BY wpos, igid");
    g.bindInt(1, e.id);
    while (g.next()) {
        goods += std::to_string(g.integer(0)) + "\t" + util::formatFixed(g.real(1), 2) + "\t" +
                 cleanValue(g.text(2), true) + "\t" + util::formatFixed(g.real(3), 2) + "\t" +
                 util::formatFixed(g.real(4), 4) + "\t" + cleanValue(g.text(5), true) + "\t" +
                 cleanValue(g.text(6), true) + "\t" + cleanValue(g.text(7), true) + "\t" +
                 cleanValue(g.text(8), true) + "\t" + cleanValue(g.text(9), true) + "\t" +
                 util::formatFixed(g.real(10), 3) + "\n";
    }
    // Pieces: length, width, height, grams, percent, quantity, price, goods, duty, tax rate,
    // alias, three codes.
    std::string pieces;
    Statement p = db_.prepare(
        "SELECT ilong, iwidth, iheight, iweight, npercent, iquantity, iprice, cgoods, fgcustom, fgcrate, cgoodsa,"
        " cgcodea, cgcodeb, cgcodec FROM rec_pre_input_item WHERE iid=? ORDER BY wpos, ipid");
    p.bindInt(1, e.id);
    while (p.next()) {
        // The first seven columns (dimensions, grams, percent, quantity, price) are written as
        // integers.
        for (int c = 0; c < 7; ++c) pieces += std::to_string(p.integer(c)) + "\t";
        pieces += cleanValue(p.text(7), true) + "\t" + util::formatFixed(p.real(8), 2) + "\t" +
                  util::formatFixed(p.real(9), 4) + "\t" + cleanValue(p.text(10), true) + "\t" +
                  cleanValue(p.text(11), true) + "\t" + cleanValue(p.text(12), true) + "\t" +
                  cleanValue(p.text(13), true) + "\n";
    }
    // These two values hold line feeds on purpose, so they bypass the one-line cleaning.
    out += "\a<GOODSITEM_DETAIL>" + goods + "</GOODSITEM_DETAIL>\a";
    out += "\a<WEIGHT_DETAIL>" + pieces + "</WEIGHT_DETAIL>\a";
    return out;
}

// ---- Deletion of uploaded pre-records -------------------------------------------------------

std::string CompanyServer::opDeletePreRecords(const Envelope& e, const Session& s) {
    // Both NUMBER and ID must equal the count of identifiers named: three identifiers need
    // NUMBER=3 and ID=3. Identifiers of other customers, or already gone, are skipped. One
    // processed pre-record refuses the whole call, leaving the transaction uncommitted. The answer
    // is the count actually deleted.
    std::vector<std::int64_t> ids;
    if (Outcome o = parseDeletePreRecords(e.data, ids); !o.ok) return refuse(10, code::kStatement, o.error);
    if (static_cast<std::int64_t>(ids.size()) != e.number)
        return refuse(10, code::kCounter, "NUMBER differs from the count of records named");
    if (static_cast<std::int64_t>(ids.size()) != e.id)
        return refuse(10, code::kId, "ID differs from the count of records named");
    Transaction tx(db_);
    if (!tx.active()) return refuse(10, code::kDatabase, db_.lastError());
    int deleted = 0;
    for (std::int64_t id : ids) {
        Statement row = db_.prepare("SELECT irid FROM rec_pre_input WHERE iid=? AND icid=?");
        row.bindInt(1, id).bindInt(2, s.customer);
        if (!row.next()) continue;  // not this customer's, or gone already
        if (row.integer(0) > 0) return refuse(10, code::kProcessed, "pre-record " + std::to_string(id) + " processed");
        // Goods and pieces are deleted before the pre-record they belong to.
        for (const char* sql : {"DELETE FROM rec_pre_input_goods WHERE iid=?", "DELETE FROM rec_pre_input_item WHERE iid=?",
                                "DELETE FROM rec_pre_input WHERE iid=?"}) {
            Statement del = db_.prepare(sql);
            del.bindInt(1, id);
            if (!del.run()) return refuse(10, code::kDatabase, db_.lastError());
        }
        ++deleted;
    }
    if (!tx.commit()) return refuse(10, code::kDatabase, db_.lastError());
    return answer(deleted);
}

// ---- Numbers ---------------------------------------------------------------------------------

std::string CompanyServer::opNumber(const Envelope& e, const Session&) {
    // Requires a timestamp in the envelope. The trimmed payload names the series, and a series
    // that yields no number is answered with "0".
    if (!e.hasTimestamp) return refuse(12, code::kCounter, "number request without TS");
    const std::string series(trimPayload(e.data));
    std::string number;
    if (!drawNumber(db_, series, number)) return answer(0);
    return "1\n" + number;
}

// ---- Prices ----------------------------------------------------------------------------------

bool CompanyServer::price(std::string_view kind, std::string_view destination, int itemType, std::int64_t grams,
                          double& freight, int& zone) {
    // Looks up the kind's tariff, then the destination by name, by code or by English name
    // (case-insensitive), but only where `kind_destination` pairs it with this kind.
    Statement k = db_.prepare("SELECT fbase, fzone, fadd, faddzone FROM ems_kind WHERE ccode=?");
    k.bindText(1, kind);
    if (!k.next()) return false;
    Statement d = db_.prepare(
        "SELECT d.nzone, kd.nzone FROM destination d JOIN kind_destination kd ON kd.cdes=d.cname AND kd.ckind=?"
        " WHERE d.cname=? OR d.ccode=? OR lower(d.cename)=lower(?) LIMIT 1");
    d.bindText(1, kind).bindText(2, destination).bindText(3, destination).bindText(4, destination);
    if (!d.next()) return false;
    // The kind-specific zone wins when positive: kd.nzone 0 with d.nzone 4 gives zone 4.
    zone = static_cast<int>(d.integer(1) > 0 ? d.integer(1) : d.integer(0));
    freight = tariff(k.real(0), k.real(1), k.real(2), k.real(3), zone, itemType, grams);
    return true;
}

// The payload is "destination LF kind", the envelope ID is the item type and the envelope number
// is the weight in grams. A weight of zero or less, or a pair that cannot be priced, gives "0".
std::string CompanyServer::opPriceQuote(const Envelope& e, const Session&) {
    std::string_view payload = trimPayload(e.data);
    const std::size_t lf = payload.find('\n');
    if (lf == std::string_view::npos) return refuse(3, code::kStatement, "price quote needs destination and kind");
    std::string_view destination = trimPayload(payload.substr(0, lf));
    std::string_view kind = trimPayload(payload.substr(lf + 1));
    if (e.number <= 0) return answer(0);
    double freight = 0;
    int zone = 0;
    if (!price(kind, destination, e.id, e.number, freight, zone)) return answer(0);
    return util::formatFixed(freight, 2) + "\n";
}

// Prices one destination (the first payload line) with every kind in `ipos` order, skipping kinds
// that do not serve it. Each line holds code, freight, zone, minimum days, maximum days and
// remark.
std::string CompanyServer::opPriceQuery(const Envelope& e, const Session&) {
    std::string_view payload = trimPayload(e.data);
    std::string_view destination = trimPayload(payload.substr(0, payload.find('\n')));
    if (destination.empty() || e.number <= 0) return answer(0);
    Statement kinds = db_.prepare("SELECT ccode, nmindays, nmaxdays, cremark FROM ems_kind ORDER BY ipos");
    std::string lines;
    int count = 0;
    while (kinds.next()) {
        double freight = 0;
        int zone = 0;
        if (!price(kinds.text(0), destination, e.id, e.number, freight, zone)) continue;
        lines += kinds.text(0) + "\t" + util::formatFixed(freight, 2) + "\t" + std::to_string(zone) + "\t" +
                 std::to_string(kinds.integer(1)) + "\t" + std::to_string(kinds.integer(2)) + "\t" +
                 cleanValue(kinds.text(3)) + "\n";
        ++count;
    }
    if (count == 0) return answer(0);
    return std::to_string(count) + "\n" + lines;
}

// ---- Settlement summary ------------------------------------------------------------------------

std::string CompanyServer::opSettlementSummary(const Envelope&, const Session& s) {
    // A customer with no row keeps a credit of 0.
    double credit = 0;
    {
        Statement c = db_.prepare("SELECT fcredit FROM customer WHERE icid=?");
        c.bindInt(1, s.customer);
        if (c.next()) credit = c.real(0);
    }
    // Runs a query whose only parameter is the customer and reads its sum and count, both 0 when
    // no row comes back.
    auto sum = [&](const char* sql, double& amount, std::int64_t& count) {
        Statement q = db_.prepare(sql);
        q.bindInt(1, s.customer);
        amount = 0;
        count = 0;
        if (q.next()) {
            amount = q.real(0);
            count = q.integer(1);
        }
    };
    double paid = 0, acknowledged = 0, open = 0, unsent = 0;
    std::int64_t n = 0, openCount = 0, unsentCount = 0;
    // Balance: everything the customer paid in, less the freight of the tickets acknowledged.
    sum("SELECT COALESCE(SUM(ffee),0), COUNT(*) FROM client_fee WHERE icid=?", paid, n);
    // `n` is reused as scratch, so the counts of paid entries and acknowledged tickets are not
    // reported.
    sum("SELECT COALESCE(SUM(famount),0), COUNT(*) FROM client_rec WHERE icid=? AND ifid>0", acknowledged, n);
    sum("SELECT COALESCE(SUM(famount),0), COUNT(*) FROM client_rec WHERE icid=? AND ifid=0 AND nstate>0", open,
        openCount);
    sum("SELECT COALESCE(SUM(famount),0), COUNT(*) FROM client_rec WHERE icid=? AND ifid=0 AND nstate=0", unsent,
        unsentCount);
    // Paid 500 with 320 acknowledged gives a balance of 180.00. The answer is "1", then credit,
    // balance, a literal 0, open amount and count, and unsent amount and count, one per line.
    const double balance = paid - acknowledged;
    return "1\n" + util::formatFixed(credit, 2) + "\n" + util::formatFixed(balance, 2) + "\n0\n" +
           util::formatFixed(open, 2) + "\n" + std::to_string(openCount) + "\n" + util::formatFixed(unsent, 2) +
           "\n" + std::to_string(unsentCount) + "\n";
}

// ---- OP 4: checkpoint scans --------------------------------------------------------------------

std::string CompanyServer::opCheckpointScan(const Envelope& e, const Session& s) {
    // Only station accounts may post scans.
    if (!s.station) return refuse(4, code::kAccountKind, "checkpoint scan from an account that is no station");
    ProcedureCall call;
    if (Outcome o = parseProcedureCall(e.data, call); !o.ok) return refuse(4, code::kStatement, o.error);
    // 0 means Chinese texts only, 1 English only, and 2 both.
    int language;
    if (call.procedure == "cp_check_detail_scan_add_ec") {
        language = 0;
    } else if (call.procedure == "cp_check_detail_en_scan_add_ec") {
        language = 1;
    } else if (call.procedure == "cp_check_detail_scan_all_ec") {
        language = 2;
    } else {
        return refuse(4, code::kStatement, "unknown procedure " + call.procedure);
    }
    // Fourteen parameter markers come first, then 13 values (15 when both languages are sent), so
    // a call in both languages has 29 arguments.
    const std::size_t values = language == 2 ? 15 : 13;
    if (call.args.size() != 14 + values)
        return refuse(4, code::kStatement, "the call has " + std::to_string(call.args.size()) + " arguments");
    for (std::size_t i = 0; i < 14; ++i)
        if (call.args[i].kind != CallArg::Kind::Marker) return refuse(4, code::kStatement, "parameter markers missing");
    std::span<const CallArg> v = std::span<const CallArg>(call.args).subspan(14);
    auto text = [&](std::size_t i) { return v[i].kind == CallArg::Kind::Text; };
    // The value slots are: 0 a literal 0, 1 the waybill number, 2 the station, 3 the next station,
    // 4 the scan kind, 5 the signing time and 6 the business date.
    if (!isInteger(v[0]) || v[0].value != "0" || !text(1) || !text(2) || !text(3) || !isInteger(v[4]) || !text(5) ||
        !text(6))
        return refuse(4, code::kStatement, "scan values out of place");
    // The cursor starts at 7 and moves past each language pair sent. It ends at 9 or 11, which
    // leaves exactly four slots: marker, courier, position and sub-code.
    std::size_t i = 7;
    std::string place, message, placeEn, messageEn;
    if (language != 1) {
        if (!text(i) || !text(i + 1)) return refuse(4, code::kStatement, "Chinese place and message");
        place = v[i].value;
        message = v[i + 1].value;
        i += 2;
    }
    if (language != 0) {
        if (!text(i) || !text(i + 1)) return refuse(4, code::kStatement, "English place and message");
        placeEn = v[i].value;
        messageEn = v[i + 1].value;
        i += 2;
    }
    if (!text(i) || v[i].value != kMarker || !text(i + 1) || !isInteger(v[i + 2]) || !isInteger(v[i + 3]))
        return refuse(4, code::kStatement, "marker, courier, position and sub-code out of place");
    const std::string& number = v[1].value;
    const std::string& nextStation = v[3].value;
    // A kind that cannot be parsed becomes -1, which the range check refuses.
    const int kind = static_cast<int>(util::parseInteger(v[4].value).value_or(-1));
    const std::string& courier = v[i + 1].value;
    const int subCode = static_cast<int>(util::parseInteger(v[i + 3].value).value_or(0));
    if (kind < 0 || kind > 4) return refuse(4, code::kDataError, "scan kind out of range");
    auto date = canonicalDateTime(v[6].value);
    if (!date) return refuse(4, code::kDataError, "business date '" + v[6].value + "' is not a date");
    std::optional<std::string> signedAt;
    // A signature scan (kind 3) needs a valid signing time and a non-empty signer.
    if (kind == 3) {
        signedAt = canonicalDateTime(v[5].value);
        if (!signedAt) return refuse(4, code::kDataError, "signing time is not a date");
        if (courier.empty()) return refuse(4, code::kDataError, "a signature needs the signer");
    }

    // Takes the newest record with this waybill number, of any customer. A missing one is refused
    // with kDuplicate, and a delivered one (state 3) cannot be scanned again.
    Statement rec = db_.prepare("SELECT irid, nstate FROM client_rec WHERE cnum=? ORDER BY irid DESC LIMIT 1");
    rec.bindText(1, number);
    if (!rec.next()) return refuse(4, code::kDuplicate, "no consignment " + number);
    const std::int64_t irid = rec.integer(0);
    const int state = static_cast<int>(rec.integer(1));
    if (state == 3) return refuse(4, code::kDataCheck, "consignment " + number + " already delivered");

    Transaction tx(db_);
    if (!tx.active()) return refuse(4, code::kDatabase, db_.lastError());
    std::int64_t trackId = 0;
    std::string error;
    // The track row keeps both language texts; the ones not sent stay empty.
    if (!Row()
             .integer("irid", irid)
             .text("ddate", *date)
             .text("cstation", v[2].value)
             .text("cnext", nextStation)
             .integer("nkind", kind)
             .text("cplace", place)
             .text("cdetail", message)
             .text("cplace_en", placeEn)
             .text("cdetail_en", messageEn)
             .text("csign", courier)
             .text("cinput", s.account)
             .insert(db_, "client_rec_track", &trackId, &error))
        return refuse(4, code::kDatabase, error);
    Statement update;
    // Kind 3 marks the record delivered and records who signed and when. It keeps any send date
    // already set and fills in the business date otherwise.
    if (kind == 3) {
        update = db_.prepare("UPDATE client_rec SET nstate=3, dadate=?, csign=?, dsenddate=COALESCE(dsenddate, ?)"
                             " WHERE irid=?");
        update.bindText(1, *signedAt).bindText(2, courier).bindText(3, *date).bindInt(4, irid);
    } else if (kind == 4) {
        // Kind 4 sets the sub-code as state when it lies in 4..10, and state 9 otherwise: sub-code
        // 12 gives 9.
        update = db_.prepare("UPDATE client_rec SET nstate=? WHERE irid=?");
        update.bindInt(1, subCode >= 4 && subCode <= 10 ? subCode : 9).bindInt(2, irid);
    } else {
        // Other kinds move the record to state 2 unless it is already 2 or 3, so state 0 or 5
        // becomes 2. The send date is set only once.
        update = db_.prepare("UPDATE client_rec SET nstate=CASE WHEN nstate<2 OR nstate>3 THEN 2 ELSE nstate END,"
                             " dsenddate=COALESCE(dsenddate, ?) WHERE irid=?");
        update.bindText(1, *date).bindInt(2, irid);
    }
    // The answer is the identifier of the new track row.
    if (!update.run() || !tx.commit()) return refuse(4, code::kDatabase, db_.lastError());
    return answer(static_cast<int>(trackId));
}

}  // namespace orvane::testserver
