#pragma once
// Reference data the seeded database starts with: destinations (places in China and countries),
// express kinds, and name lists for generated consignments. Texts are UTF-8 here and stored as
// GBK.
#include <span>

namespace orvane::testserver::seed {

struct Place {
    const char* name;     // Chinese name; places in China begin with their province
    const char* english;  // English name
    const char* code;     // destination code (at most 7 bytes)
    const char* postcode; // at most 11 bytes, may be empty
    int zone;             // default zone 1..9
    int language;         // 0 mainland, 1 Chinese-speaking, 2 foreign
    const char* iso2;
    const char* iso3;
    const char* region;   // grouping used to build the kinds' destination lists
};

struct Kind {
    const char* code;
    const char* name;       // at most 15 GBK bytes
    bool domestic;
    double base;            // first 500 g in zone 1
    double perZone;         // added to the first 500 g per zone above 1
    double add;             // each further 500 g in zone 1
    double addPerZone;      // added to each further 500 g per zone above 1
    int minDays;
    int maxDays;
    const char* remark;     // may hold tabs (the quote window shows them as line breaks)
    const char* regions;    // regions served ("*" = every foreign place; "CN" = mainland; ...)
    bool ownZones;          // the destination list carries kind-specific zones
};

std::span<const Place> places();
std::span<const Kind> kinds();

std::span<const char* const> englishGivenNames();
std::span<const char* const> englishFamilyNames();
std::span<const char* const> chineseFamilyNames();
std::span<const char* const> chineseGivenNames();
std::span<const char* const> streets();
std::span<const char* const> chineseStreets();
std::span<const char* const> goodsNames();      // "中文名|English name|HS code"
std::span<const char* const> departments();

}  // namespace orvane::testserver::seed
