/*
 * Builds the remote-area search page from a posted form. searchPage takes the country and postcode
 * out of the body and picks one of four fixed HTML pages by the postcode alone. Every page starts
 * with kHead, and every table row comes from row(). Only the 99999 page changes between calls,
 * because its order comes from a fresh random seed.
 */
#include "testserver/remote_area/search_servlet.h"

#include <algorithm>
#include <random>
#include <vector>

#include "testserver/faults.h"

namespace orvane::testserver::remote_area {
namespace {

constexpr char kHead[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
    "<title>Remote Area Search</title></head><body>\n";
constexpr char kTableHead[] =
    "<table class=\"result\">\n<tr><th>Country</th><th>Postal Code</th><th>City</th><th>Suburb</th></tr>\n";

std::string row(std::string_view country, std::string_view postcode, std::string_view city, std::string_view place) {
    return "<tr><td>" + std::string(country) + "</td><td>" + std::string(postcode) + "</td><td>" + std::string(city) +
           "</td><td>" + std::string(place) + "</td></tr>\n";
}

std::string manyPlaces(const std::string& country, const std::string& postcode) {
    std::vector<std::string> places;
    // Each name has 3 to 15 bytes once folded to plain letters; one carries an accent.
    for (int i = 1; i <= 44; ++i) places.push_back("REMOTE PLACE " + std::to_string(i));
    places.push_back("SÃO TOMÉ");
    places.push_back("AB");                // 2 characters: left out by readers
    places.push_back("SIXTEEN LETTERS!");  // 16 characters: left out by readers
    // Seeded from random_device on each call, so two requests for 99999 almost never list the
    // places in the same order.
    std::shuffle(places.begin(), places.end(), std::mt19937(std::random_device{}()));
    std::string page = std::string(kHead) + kTableHead;
    for (const std::string& place : places) page += row(country, postcode, "&nbsp;Outer &amp; Far", place);
    return page + "</table>\n</body></html>\n";
}

}  // namespace

std::string searchPage(std::string_view formBody) {
    std::string country;
    std::string postcode;
    // A key sent twice keeps its last value. A missing postcode leaves the text empty, which falls
    // through to the table without rows.
    for (const auto& [key, value] : parseForm(formBody)) {
        if (key == "selectedCtry") country = value;
        if (key == "inputPostalCode") postcode = value;
    }
    // The country is echoed into every row, and the city cell is the same fixed text in all 47
    // rows.
    if (postcode == "99999") return manyPlaces(country, postcode);
    if (postcode == "10001")
        return std::string(kHead) + "<p>The postal code you entered Is Not A Remote Area.</p></body></html>\n";
    if (postcode == "88888") {
        return std::string(kHead) + kTableHead + "<tr><td></td><td>88888</td><td>X</td><td>EMPTY FIRST</td></tr>\n" +
               "<tr><td>" + country + "<td>88888</td><td>Hill</td><td>UNCLOSED ROW</td></tr>\n" +
               row(country, "88888", "Vale", "LAST PLACE") + "</table></body></html>\n";
    }
    return std::string(kHead) + kTableHead + "</table></body></html>\n";
}

}  // namespace orvane::testserver::remote_area
