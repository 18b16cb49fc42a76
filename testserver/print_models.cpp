// The demo print templates of the server double: read from the folder the build fills (a list
// models.txt, and per template its GBK definition and its workbook) into the print_model table.
#include <fstream>
#include <iterator>
#include <sstream>

#include "testserver/seed.h"
#include "util/encoding.h"

namespace orvane::testserver {

namespace {

bool readWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

bool seedPrintModels(Database& db, const std::string& dir, std::string& error) {
    std::string list;
    if (!readWhole(dir + "/models.txt", list)) {
        error = "no demo print templates in " + dir + " (models.txt missing)";
        return false;
    }
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        // kind, name (UTF-8), source
        std::istringstream fields(line);
        int kind = -1;
        std::string name, source;
        if (!(fields >> kind >> name >> source) || kind < 0 || kind > 2) {
            error = "models.txt: unreadable line: " + line;
            return false;
        }
        std::string definition, workbook;
        if (!readWhole(dir + "/" + source + ".txt", definition) || !readWhole(dir + "/" + source + ".xls", workbook) ||
            definition.size() < 2 || workbook.empty()) {
            error = "demo print template " + source + ": its .txt or .xls is missing in " + dir;
            return false;
        }
        // Names are GBK on the wire, as the company server keeps them.
        const std::string gbkName = util::utf16ToGbk(util::utf8ToUtf16(name));
        Statement s = db.prepare("INSERT OR REPLACE INTO print_model(ckind, cname, btxt, bxls) VALUES(?,?,?,?)");
        s.bindInt(1, kind).bindText(2, gbkName).bindBlob(3, definition).bindBlob(4, workbook);
        if (!s.run()) {
            error = db.lastError();
            return false;
        }
    }
    // The small-packet sorting grid workbook the build makes beside the templates, served as a
    // shared file dated like the other seeded ones.
    std::string grid;
    if (readWhole(dir + "/Guoji_Xiaobao_Gekou.xls", grid) && !grid.empty()) {
        Statement s = db.prepare(
            "INSERT OR REPLACE INTO shared_file(cname, dmodified, bcontent) VALUES('Guoji_Xiaobao_Gekou.xls',"
            " COALESCE((SELECT dmodified FROM shared_file WHERE cname='emskind.txt'), '2000-01-01 00:00:00.000'), ?)");
        s.bindBlob(1, grid);
        if (!s.run()) {
            error = db.lastError();
            return false;
        }
    }
    return true;
}

}  // namespace orvane::testserver
