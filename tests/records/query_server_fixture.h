#pragma once
// The server double with the demo account logged in, a link for the query functions, and a
// side door into the double's SQLite file to compare answers with what it stores.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <string>

#include "platform/prompter.h"
#include "records/query_link.h"
#include "server/login.h"
#include "server/session.h"
#include "server_double.h"
#include "util/http_shared.h"

namespace orvane::records::test_support {

class QueryAgainstServer : public ::testing::Test {
protected:
    static constexpr int kZoneHours = 8;

    void SetUp() override {
        ASSERT_TRUE(server.start({}, kZoneHours)) << "orvane-testserver did not start";
        gateway.setServerHost("127.0.0.1");
        gateway.setPort(server.port());
        server::LoginSetup setup;
        setup.gateway = &gateway;
        setup.siteId = "velmarin";
        setup.clock = [] {
            return server::LoginTime{static_cast<std::int64_t>(std::time(nullptr)), -60L * kZoneHours};
        };
        platform::ScriptedPrompter prompter;
        ASSERT_TRUE(server::confirmLogin(u"demo", u"demo", setup, sessions, prompter));
        session = *sessions.currentLogin();
        link.endpoint = gateway.endpoint();
        link.envelope = server::envelopeContext(session, "velmarin", 2052);
        link.deadline = std::chrono::seconds(30);
    }

    // The first column of the first row of `sql` on the double's database, as text.
    std::string scalar(const std::string& sql) const {
        sqlite3* db = nullptr;
        std::string out;
        if (sqlite3_open_v2(server.dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(stmt, 0);
                if (text) out = reinterpret_cast<const char*>(text);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return out;
    }
    double number(const std::string& sql) const { return std::atof(scalar(sql).c_str()); }

    // Runs `sql` on the double's database; the new row's id.
    long long write(const std::string& sql) const {
        sqlite3* db = nullptr;
        long long id = -1;
        if (sqlite3_open_v2(server.dbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) id = sqlite3_last_insert_rowid(db);
        }
        sqlite3_close(db);
        return id;
    }

    orvane::test::ServerDouble server;
    server::GatewayConfig gateway;
    server::SessionStore sessions;
    server::ServerSession session;
    GatewayLink link;
    util::SharedHttpRequest http;
};

}  // namespace orvane::records::test_support
