#pragma once
// Paths and query forms of the company server's endpoints. Every request the client makes
// to the company server names its endpoint from here.
namespace orvane::server::endpoints {

// Statement gateway: POST of the request envelope (operation codes 0-14).
inline constexpr char kTrans[] = "/cgi-bin/VOroz.dll?ECTrans";
// Login: GET, printf form with site, account, digest and time value.
inline constexpr char kLoginFormat[] = "/cgi-bin/VOroz.dll?ECLogin&w=%s&ac=%s&md5=%s&it=%d&nver=11";
// Reference data: GET with w and iver=2; the answer is "C", the data, then the byte 0x07.
inline constexpr char kSysData[] = "/cgi-bin/VOroz.dll?ECGetSysData";
// Print template list and downloads: POST.
inline constexpr char kSysModel[] = "/cgi-bin/VOroz.dll?ECGetSysModel";
// Shared files (emskind.txt, zone tables): POST; "0" when the client's copy is current.
inline constexpr char kFileShare[] = "/cgi-bin/VOroz.dll?EmsFileShare";
// Public price page opened in the user's browser (w, itype, fweight, cdes).
inline constexpr char kPriceQuery[] = "/cgi-bin/VOroz.dll?EmsPriceQuery";
// Public tracking page of a waybill number (the number follows).
inline constexpr char kTrackPrefix[] = "/cgi-bin/VOroz.dll?TarvoTrack&cno=";
// JSON gateway for marketplace account records and single update statements.
inline constexpr char kJsonGateway[] = "/cgi-bin/voroz.dll?DoApi";
// Postal e-packet service and its return-address check, on their own configured host.
inline constexpr char kPostalApi[] = "/cgi-bin/RodUzoz.dll?DoApi";
inline constexpr char kPostalCheck[] = "/cgi-bin/RodUzoz.dll?DoChk";

}  // namespace orvane::server::endpoints
