#pragma once
// Creation and seeding of a new server database: tables, site settings, customers and accounts,
// reference data, number series, shared files and (for the demo seed) a few hundred server
// records with tracking, settlements and waiting pre-records.
#include <string>

#include "testserver/company_server.h"
#include "testserver/database.h"

namespace orvane::testserver {

bool createSchema(Database& db, std::string& error);
bool seedDatabase(Database& db, SeedKind kind, const std::string& site, std::string& error);

// The freight rule the seed's prices and the price operations share.
double tariff(double base, double perZone, double add, double addPerZone, int zone, int itemType,
              std::int64_t grams);

// The demo print templates from `dir` (models.txt with kind, name and source of each; the
// source's GBK .txt and .xls beside it).
bool seedPrintModels(Database& db, const std::string& dir, std::string& error);

// The shared file "emskind.txt" as seeded (GBK, CR LF line ends).
std::string seededKindDefinitions();

}  // namespace orvane::testserver
