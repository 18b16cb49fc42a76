#include "testserver/seed_data.h"

namespace orvane::testserver::seed {
namespace {

// Regions: CN mainland, HMT Hong Kong/Macau/Taiwan, EAS East Asia, SEA South-East Asia, SAS South
// Asia, CAS Central Asia, MEA Middle East, EUW Western Europe, EUE Eastern Europe, NAM North
// America, LAM Latin America, OCE Oceania, AFR Africa.
constexpr Place kPlaces[] = {
    // Municipalities
    {"北京", "Beijing", "BJS", "100000", 3, 0, "CN", "CHN", "CN"},
    {"天津", "Tianjin", "TSN", "300000", 3, 0, "CN", "CHN", "CN"},
    {"上海", "Shanghai", "SHA", "200000", 2, 0, "CN", "CHN", "CN"},
    {"重庆", "Chongqing", "CKG", "400000", 3, 0, "CN", "CHN", "CN"},
    // Hebei
    {"河北石家庄", "Shijiazhuang", "SJW", "050000", 3, 0, "CN", "CHN", "CN"},
    {"河北唐山", "Tangshan", "TVS", "063000", 3, 0, "CN", "CHN", "CN"},
    {"河北秦皇岛", "Qinhuangdao", "BPE", "066000", 3, 0, "CN", "CHN", "CN"},
    {"河北邯郸", "Handan", "HDG", "056000", 3, 0, "CN", "CHN", "CN"},
    {"河北保定", "Baoding", "BDZ", "071000", 3, 0, "CN", "CHN", "CN"},
    // Shanxi
    {"山西太原", "Taiyuan", "TYN", "030000", 3, 0, "CN", "CHN", "CN"},
    {"山西大同", "Datong", "DAT", "037000", 3, 0, "CN", "CHN", "CN"},
    {"山西运城", "Yuncheng", "YCU", "044000", 3, 0, "CN", "CHN", "CN"},
    // Inner Mongolia
    {"内蒙古呼和浩特", "Hohhot", "HET", "010000", 4, 0, "CN", "CHN", "CN"},
    {"内蒙古包头", "Baotou", "BAV", "014000", 4, 0, "CN", "CHN", "CN"},
    {"内蒙古鄂尔多斯", "Ordos", "DSN", "017000", 4, 0, "CN", "CHN", "CN"},
    // Liaoning
    {"辽宁沈阳", "Shenyang", "SHE", "110000", 3, 0, "CN", "CHN", "CN"},
    {"辽宁大连", "Dalian", "DLC", "116000", 3, 0, "CN", "CHN", "CN"},
    {"辽宁鞍山", "Anshan", "AOG", "114000", 3, 0, "CN", "CHN", "CN"},
    {"辽宁丹东", "Dandong", "DDG", "118000", 3, 0, "CN", "CHN", "CN"},
    {"辽宁锦州", "Jinzhou", "JNZ", "121000", 3, 0, "CN", "CHN", "CN"},
    // Jilin
    {"吉林长春", "Changchun", "CGQ", "130000", 3, 0, "CN", "CHN", "CN"},
    {"吉林吉林", "Jilin", "JIL", "132000", 3, 0, "CN", "CHN", "CN"},
    {"吉林延吉", "Yanji", "YNJ", "133000", 3, 0, "CN", "CHN", "CN"},
    // Heilongjiang
    {"黑龙江哈尔滨", "Harbin", "HRB", "150000", 4, 0, "CN", "CHN", "CN"},
    {"黑龙江大庆", "Daqing", "DQA", "163000", 4, 0, "CN", "CHN", "CN"},
    {"黑龙江齐齐哈尔", "Qiqihar", "NDG", "161000", 4, 0, "CN", "CHN", "CN"},
    {"黑龙江牡丹江", "Mudanjiang", "MDG", "157000", 4, 0, "CN", "CHN", "CN"},
    // Jiangsu
    {"江苏南京", "Nanjing", "NKG", "210000", 2, 0, "CN", "CHN", "CN"},
    {"江苏苏州", "Suzhou", "SZV", "215000", 2, 0, "CN", "CHN", "CN"},
    {"江苏无锡", "Wuxi", "WUX", "214000", 2, 0, "CN", "CHN", "CN"},
    {"江苏常州", "Changzhou", "CZX", "213000", 2, 0, "CN", "CHN", "CN"},
    {"江苏南通", "Nantong", "NTG", "226000", 2, 0, "CN", "CHN", "CN"},
    {"江苏徐州", "Xuzhou", "XUZ", "221000", 2, 0, "CN", "CHN", "CN"},
    {"江苏扬州", "Yangzhou", "YTY", "225000", 2, 0, "CN", "CHN", "CN"},
    // Zhejiang
    {"浙江杭州", "Hangzhou", "HGH", "310000", 2, 0, "CN", "CHN", "CN"},
    {"浙江宁波", "Ningbo", "NGB", "315000", 2, 0, "CN", "CHN", "CN"},
    {"浙江温州", "Wenzhou", "WNZ", "325000", 2, 0, "CN", "CHN", "CN"},
    {"浙江义乌", "Yiwu", "YIW", "322000", 2, 0, "CN", "CHN", "CN"},
    {"浙江金华", "Jinhua", "JHU", "321000", 2, 0, "CN", "CHN", "CN"},
    {"浙江台州", "Taizhou", "HYN", "318000", 2, 0, "CN", "CHN", "CN"},
    {"浙江舟山", "Zhoushan", "HSN", "316000", 2, 0, "CN", "CHN", "CN"},
    {"浙江龙泉", "Longquan", "LQU", "323700", 2, 0, "CN", "CHN", "CN"},
    // Anhui
    {"安徽合肥", "Hefei", "HFE", "230000", 2, 0, "CN", "CHN", "CN"},
    {"安徽芜湖", "Wuhu", "WHU", "241000", 2, 0, "CN", "CHN", "CN"},
    {"安徽黄山", "Huangshan", "TXN", "245000", 2, 0, "CN", "CHN", "CN"},
    {"安徽安庆", "Anqing", "AQG", "246000", 2, 0, "CN", "CHN", "CN"},
    // Fujian
    {"福建福州", "Fuzhou", "FOC", "350000", 2, 0, "CN", "CHN", "CN"},
    {"福建厦门", "Xiamen", "XMN", "361000", 2, 0, "CN", "CHN", "CN"},
    {"福建泉州", "Quanzhou", "JJN", "362000", 2, 0, "CN", "CHN", "CN"},
    {"福建漳州", "Zhangzhou", "ZHZ", "363000", 2, 0, "CN", "CHN", "CN"},
    // Jiangxi
    {"江西南昌", "Nanchang", "KHN", "330000", 2, 0, "CN", "CHN", "CN"},
    {"江西赣州", "Ganzhou", "KOW", "341000", 2, 0, "CN", "CHN", "CN"},
    {"江西九江", "Jiujiang", "JIU", "332000", 2, 0, "CN", "CHN", "CN"},
    {"江西景德镇", "Jingdezhen", "JDZ", "333000", 2, 0, "CN", "CHN", "CN"},
    // Shandong
    {"山东济南", "Jinan", "TNA", "250000", 3, 0, "CN", "CHN", "CN"},
    {"山东青岛", "Qingdao", "TAO", "266000", 3, 0, "CN", "CHN", "CN"},
    {"山东烟台", "Yantai", "YNT", "264000", 3, 0, "CN", "CHN", "CN"},
    {"山东威海", "Weihai", "WEH", "264200", 3, 0, "CN", "CHN", "CN"},
    {"山东潍坊", "Weifang", "WEF", "261000", 3, 0, "CN", "CHN", "CN"},
    {"山东临沂", "Linyi", "LYI", "276000", 3, 0, "CN", "CHN", "CN"},
    {"山东济宁", "Jining", "JNG", "272000", 3, 0, "CN", "CHN", "CN"},
    // Henan
    {"河南郑州", "Zhengzhou", "CGO", "450000", 3, 0, "CN", "CHN", "CN"},
    {"河南洛阳", "Luoyang", "LYA", "471000", 3, 0, "CN", "CHN", "CN"},
    {"河南南阳", "Nanyang", "NNY", "473000", 3, 0, "CN", "CHN", "CN"},
    {"河南开封", "Kaifeng", "KFG", "475000", 3, 0, "CN", "CHN", "CN"},
    // Hubei
    {"湖北武汉", "Wuhan", "WUH", "430000", 3, 0, "CN", "CHN", "CN"},
    {"湖北宜昌", "Yichang", "YIH", "443000", 3, 0, "CN", "CHN", "CN"},
    {"湖北襄阳", "Xiangyang", "XFN", "441000", 3, 0, "CN", "CHN", "CN"},
    // Hunan
    {"湖南长沙", "Changsha", "CSX", "410000", 2, 0, "CN", "CHN", "CN"},
    {"湖南株洲", "Zhuzhou", "ZZU", "412000", 2, 0, "CN", "CHN", "CN"},
    {"湖南岳阳", "Yueyang", "YYA", "414000", 2, 0, "CN", "CHN", "CN"},
    {"湖南张家界", "Zhangjiajie", "DYG", "427000", 2, 0, "CN", "CHN", "CN"},
    {"湖南衡阳", "Hengyang", "HNY", "421000", 2, 0, "CN", "CHN", "CN"},
    // Guangdong
    {"广东广州", "Guangzhou", "CAN", "510000", 1, 0, "CN", "CHN", "CN"},
    {"广东深圳", "Shenzhen", "SZX", "518000", 1, 0, "CN", "CHN", "CN"},
    {"广东东莞", "Dongguan", "DGM", "523000", 1, 0, "CN", "CHN", "CN"},
    {"广东佛山", "Foshan", "FUO", "528000", 1, 0, "CN", "CHN", "CN"},
    {"广东珠海", "Zhuhai", "ZUH", "519000", 1, 0, "CN", "CHN", "CN"},
    {"广东汕头", "Shantou", "SWA", "515000", 1, 0, "CN", "CHN", "CN"},
    {"广东中山", "Zhongshan", "ZSN", "528400", 1, 0, "CN", "CHN", "CN"},
    {"广东惠州", "Huizhou", "HUZ", "516000", 1, 0, "CN", "CHN", "CN"},
    {"广东湛江", "Zhanjiang", "ZHA", "524000", 1, 0, "CN", "CHN", "CN"},
    // Guangxi
    {"广西南宁", "Nanning", "NNG", "530000", 2, 0, "CN", "CHN", "CN"},
    {"广西桂林", "Guilin", "KWL", "541000", 2, 0, "CN", "CHN", "CN"},
    {"广西柳州", "Liuzhou", "LZH", "545000", 2, 0, "CN", "CHN", "CN"},
    {"广西北海", "Beihai", "BHY", "536000", 2, 0, "CN", "CHN", "CN"},
    // Hainan
    {"海南海口", "Haikou", "HAK", "570000", 2, 0, "CN", "CHN", "CN"},
    {"海南三亚", "Sanya", "SYX", "572000", 2, 0, "CN", "CHN", "CN"},
    // Sichuan
    {"四川成都", "Chengdu", "CTU", "610000", 3, 0, "CN", "CHN", "CN"},
    {"四川绵阳", "Mianyang", "MIG", "621000", 3, 0, "CN", "CHN", "CN"},
    {"四川眉山", "Meishan", "MSH", "620000", 3, 0, "CN", "CHN", "CN"},
    {"四川乐山", "Leshan", "LSN", "614000", 3, 0, "CN", "CHN", "CN"},
    {"四川宜宾", "Yibin", "YBP", "644000", 3, 0, "CN", "CHN", "CN"},
    // Guizhou
    {"贵州贵阳", "Guiyang", "KWE", "550000", 3, 0, "CN", "CHN", "CN"},
    {"贵州遵义", "Zunyi", "ZYI", "563000", 3, 0, "CN", "CHN", "CN"},
    // Yunnan
    {"云南昆明", "Kunming", "KMG", "650000", 3, 0, "CN", "CHN", "CN"},
    {"云南丽江", "Lijiang", "LJG", "674100", 3, 0, "CN", "CHN", "CN"},
    {"云南大理", "Dali", "DLU", "671000", 3, 0, "CN", "CHN", "CN"},
    {"云南西双版纳", "Xishuangbanna", "JHG", "666100", 3, 0, "CN", "CHN", "CN"},
    // Tibet
    {"西藏拉萨", "Lhasa", "LXA", "850000", 4, 0, "CN", "CHN", "CN"},
    {"西藏日喀则", "Shigatse", "RKZ", "857000", 4, 0, "CN", "CHN", "CN"},
    {"西藏林芝", "Nyingchi", "LZY", "860000", 4, 0, "CN", "CHN", "CN"},
    {"西藏普兰", "Burang", "PLN", "859500", 4, 0, "CN", "CHN", "CN"},
    // Shaanxi
    {"陕西西安", "Xi'an", "SIA", "710000", 3, 0, "CN", "CHN", "CN"},
    {"陕西宝鸡", "Baoji", "BAJ", "721000", 3, 0, "CN", "CHN", "CN"},
    {"陕西延安", "Yan'an", "ENY", "716000", 3, 0, "CN", "CHN", "CN"},
    {"陕西榆林", "Yulin", "UYN", "719000", 3, 0, "CN", "CHN", "CN"},
    {"陕西汉中", "Hanzhong", "HZG", "723000", 3, 0, "CN", "CHN", "CN"},
    // Gansu
    {"甘肃兰州", "Lanzhou", "LHW", "730000", 4, 0, "CN", "CHN", "CN"},
    {"甘肃天水", "Tianshui", "THQ", "741000", 4, 0, "CN", "CHN", "CN"},
    {"甘肃敦煌", "Dunhuang", "DNH", "736200", 4, 0, "CN", "CHN", "CN"},
    {"甘肃嘉峪关", "Jiayuguan", "JGN", "735100", 4, 0, "CN", "CHN", "CN"},
    // Qinghai, Ningxia, Xinjiang
    {"青海西宁", "Xining", "XNN", "810000", 4, 0, "CN", "CHN", "CN"},
    {"青海格尔木", "Golmud", "GOQ", "816000", 4, 0, "CN", "CHN", "CN"},
    {"宁夏银川", "Yinchuan", "INC", "750000", 4, 0, "CN", "CHN", "CN"},
    {"宁夏中卫", "Zhongwei", "ZHY", "755000", 4, 0, "CN", "CHN", "CN"},
    {"新疆乌鲁木齐", "Urumqi", "URC", "830000", 4, 0, "CN", "CHN", "CN"},
    {"新疆喀什", "Kashgar", "KHG", "844000", 4, 0, "CN", "CHN", "CN"},
    {"新疆伊宁", "Yining", "YIN", "835000", 4, 0, "CN", "CHN", "CN"},
    {"新疆克拉玛依", "Karamay", "KRY", "834000", 4, 0, "CN", "CHN", "CN"},
    // Hong Kong, Macau, Taiwan
    {"香港", "Hong Kong", "HKG", "999077", 1, 1, "HK", "HKG", "HMT"},
    {"澳门", "Macau", "MFM", "999078", 1, 1, "MO", "MAC", "HMT"},
    {"台湾台北", "Taipei", "TPE", "100", 1, 1, "TW", "TWN", "HMT"},
    {"台湾高雄", "Kaohsiung", "KHH", "800", 1, 1, "TW", "TWN", "HMT"},
    {"台湾台中", "Taichung", "RMQ", "400", 1, 1, "TW", "TWN", "HMT"},
    // East Asia
    {"日本", "Japan", "JP", "100-0001", 1, 2, "JP", "JPN", "EAS"},
    {"韩国", "Korea, Republic of", "KR", "04524", 1, 2, "KR", "KOR", "EAS"},
    {"朝鲜", "Korea, Democratic People's Republic of", "KP", "", 2, 2, "KP", "PRK", "EAS"},
    {"蒙古", "Mongolia", "MN", "14200", 2, 2, "MN", "MNG", "EAS"},
    // South-East Asia
    {"新加坡", "Singapore", "SG", "018989", 2, 2, "SG", "SGP", "SEA"},
    {"马来西亚", "Malaysia", "MY", "50000", 2, 2, "MY", "MYS", "SEA"},
    {"泰国", "Thailand", "TH", "10200", 2, 2, "TH", "THA", "SEA"},
    {"越南", "Vietnam", "VN", "100000", 2, 2, "VN", "VNM", "SEA"},
    {"菲律宾", "Philippines", "PH", "1000", 2, 2, "PH", "PHL", "SEA"},
    {"印度尼西亚", "Indonesia", "ID", "10110", 2, 2, "ID", "IDN", "SEA"},
    {"柬埔寨", "Cambodia", "KH", "12000", 2, 2, "KH", "KHM", "SEA"},
    {"老挝", "Laos", "LA", "01000", 2, 2, "LA", "LAO", "SEA"},
    {"缅甸", "Myanmar", "MM", "11181", 2, 2, "MM", "MMR", "SEA"},
    {"文莱", "Brunei Darussalam", "BN", "BS8811", 2, 2, "BN", "BRN", "SEA"},
    // South Asia
    {"印度", "India", "IN", "110001", 7, 2, "IN", "IND", "SAS"},
    {"巴基斯坦", "Pakistan", "PK", "44000", 7, 2, "PK", "PAK", "SAS"},
    {"孟加拉国", "Bangladesh", "BD", "1000", 7, 2, "BD", "BGD", "SAS"},
    {"斯里兰卡", "Sri Lanka", "LK", "00100", 7, 2, "LK", "LKA", "SAS"},
    {"尼泊尔", "Nepal", "NP", "44600", 7, 2, "NP", "NPL", "SAS"},
    {"马尔代夫", "Maldives", "MV", "20026", 7, 2, "MV", "MDV", "SAS"},
    {"阿富汗", "Afghanistan", "AF", "1001", 7, 2, "AF", "AFG", "SAS"},
    // Central Asia
    {"哈萨克斯坦", "Kazakhstan", "KZ", "010000", 6, 2, "KZ", "KAZ", "CAS"},
    {"乌兹别克斯坦", "Uzbekistan", "UZ", "100000", 6, 2, "UZ", "UZB", "CAS"},
    {"吉尔吉斯斯坦", "Kyrgyzstan", "KG", "720000", 6, 2, "KG", "KGZ", "CAS"},
    {"塔吉克斯坦", "Tajikistan", "TJ", "734000", 6, 2, "TJ", "TJK", "CAS"},
    {"土库曼斯坦", "Turkmenistan", "TM", "744000", 6, 2, "TM", "TKM", "CAS"},
    // Middle East and the Caucasus
    {"伊朗", "Iran", "IR", "11369", 7, 2, "IR", "IRN", "MEA"},
    {"伊拉克", "Iraq", "IQ", "10001", 7, 2, "IQ", "IRQ", "MEA"},
    {"沙特阿拉伯", "Saudi Arabia", "SA", "11564", 7, 2, "SA", "SAU", "MEA"},
    {"阿联酋", "United Arab Emirates", "AE", "", 7, 2, "AE", "ARE", "MEA"},
    {"卡塔尔", "Qatar", "QA", "", 7, 2, "QA", "QAT", "MEA"},
    {"科威特", "Kuwait", "KW", "13001", 7, 2, "KW", "KWT", "MEA"},
    {"巴林", "Bahrain", "BH", "317", 7, 2, "BH", "BHR", "MEA"},
    {"阿曼", "Oman", "OM", "100", 7, 2, "OM", "OMN", "MEA"},
    {"也门", "Yemen", "YE", "", 7, 2, "YE", "YEM", "MEA"},
    {"约旦", "Jordan", "JO", "11110", 7, 2, "JO", "JOR", "MEA"},
    {"黎巴嫩", "Lebanon", "LB", "1107", 7, 2, "LB", "LBN", "MEA"},
    {"叙利亚", "Syria", "SY", "", 7, 2, "SY", "SYR", "MEA"},
    {"以色列", "Israel", "IL", "9100001", 7, 2, "IL", "ISR", "MEA"},
    {"土耳其", "Turkey", "TR", "06100", 7, 2, "TR", "TUR", "MEA"},
    {"格鲁吉亚", "Georgia", "GE", "0105", 6, 2, "GE", "GEO", "MEA"},
    {"亚美尼亚", "Armenia", "AM", "0010", 6, 2, "AM", "ARM", "MEA"},
    {"阿塞拜疆", "Azerbaijan", "AZ", "AZ1000", 6, 2, "AZ", "AZE", "MEA"},
    // Oceania
    {"澳大利亚", "Australia", "AU", "2000", 3, 2, "AU", "AUS", "OCE"},
    {"新西兰", "New Zealand", "NZ", "6011", 3, 2, "NZ", "NZL", "OCE"},
    {"斐济", "Fiji", "FJ", "", 3, 2, "FJ", "FJI", "OCE"},
    {"巴布亚新几内亚", "Papua New Guinea", "PG", "111", 3, 2, "PG", "PNG", "OCE"},
    // North America
    {"美国", "United States", "US", "10001", 4, 2, "US", "USA", "NAM"},
    {"加拿大", "Canada", "CA", "M5H 2N2", 4, 2, "CA", "CAN", "NAM"},
    {"墨西哥", "Mexico", "MX", "06000", 8, 2, "MX", "MEX", "NAM"},
    // Latin America
    {"巴西", "Brazil", "BR", "01001-000", 8, 2, "BR", "BRA", "LAM"},
    {"阿根廷", "Argentina", "AR", "C1002", 8, 2, "AR", "ARG", "LAM"},
    {"智利", "Chile", "CL", "8320000", 8, 2, "CL", "CHL", "LAM"},
    {"秘鲁", "Peru", "PE", "15001", 8, 2, "PE", "PER", "LAM"},
    {"哥伦比亚", "Colombia", "CO", "110111", 8, 2, "CO", "COL", "LAM"},
    {"委内瑞拉", "Venezuela", "VE", "1010", 8, 2, "VE", "VEN", "LAM"},
    {"厄瓜多尔", "Ecuador", "EC", "170150", 8, 2, "EC", "ECU", "LAM"},
    {"玻利维亚", "Bolivia", "BO", "", 8, 2, "BO", "BOL", "LAM"},
    {"巴拉圭", "Paraguay", "PY", "1209", 8, 2, "PY", "PRY", "LAM"},
    {"乌拉圭", "Uruguay", "UY", "11000", 8, 2, "UY", "URY", "LAM"},
    {"古巴", "Cuba", "CU", "10100", 8, 2, "CU", "CUB", "LAM"},
    {"牙买加", "Jamaica", "JM", "", 8, 2, "JM", "JAM", "LAM"},
    {"巴拿马", "Panama", "PA", "0801", 8, 2, "PA", "PAN", "LAM"},
    {"哥斯达黎加", "Costa Rica", "CR", "10101", 8, 2, "CR", "CRI", "LAM"},
    {"危地马拉", "Guatemala", "GT", "01001", 8, 2, "GT", "GTM", "LAM"},
    {"多米尼加", "Dominican Republic", "DO", "10101", 8, 2, "DO", "DOM", "LAM"},
    // Western Europe
    {"英国", "United Kingdom", "GB", "SW1A 1AA", 5, 2, "GB", "GBR", "EUW"},
    {"爱尔兰", "Ireland", "IE", "D02 X285", 5, 2, "IE", "IRL", "EUW"},
    {"法国", "France", "FR", "75001", 5, 2, "FR", "FRA", "EUW"},
    {"德国", "Germany", "DE", "10115", 5, 2, "DE", "DEU", "EUW"},
    {"荷兰", "Netherlands", "NL", "1012 AB", 5, 2, "NL", "NLD", "EUW"},
    {"比利时", "Belgium", "BE", "1000", 5, 2, "BE", "BEL", "EUW"},
    {"卢森堡", "Luxembourg", "LU", "L-1009", 5, 2, "LU", "LUX", "EUW"},
    {"瑞士", "Switzerland", "CH", "3003", 5, 2, "CH", "CHE", "EUW"},
    {"奥地利", "Austria", "AT", "1010", 5, 2, "AT", "AUT", "EUW"},
    {"意大利", "Italy", "IT", "00118", 5, 2, "IT", "ITA", "EUW"},
    {"西班牙", "Spain", "ES", "28001", 5, 2, "ES", "ESP", "EUW"},
    {"葡萄牙", "Portugal", "PT", "1000-001", 5, 2, "PT", "PRT", "EUW"},
    {"希腊", "Greece", "GR", "105 57", 5, 2, "GR", "GRC", "EUW"},
    {"瑞典", "Sweden", "SE", "111 20", 5, 2, "SE", "SWE", "EUW"},
    {"挪威", "Norway", "NO", "0150", 5, 2, "NO", "NOR", "EUW"},
    {"丹麦", "Denmark", "DK", "1050", 5, 2, "DK", "DNK", "EUW"},
    {"芬兰", "Finland", "FI", "00100", 5, 2, "FI", "FIN", "EUW"},
    {"冰岛", "Iceland", "IS", "101", 5, 2, "IS", "ISL", "EUW"},
    {"马耳他", "Malta", "MT", "VLT 1117", 5, 2, "MT", "MLT", "EUW"},
    {"塞浦路斯", "Cyprus", "CY", "1010", 5, 2, "CY", "CYP", "EUW"},
    // Eastern Europe
    {"俄罗斯", "Russian Federation", "RU", "101000", 6, 2, "RU", "RUS", "EUE"},
    {"乌克兰", "Ukraine", "UA", "01001", 6, 2, "UA", "UKR", "EUE"},
    {"白俄罗斯", "Belarus", "BY", "220030", 6, 2, "BY", "BLR", "EUE"},
    {"波兰", "Poland", "PL", "00-001", 6, 2, "PL", "POL", "EUE"},
    {"捷克", "Czech Republic", "CZ", "110 00", 6, 2, "CZ", "CZE", "EUE"},
    {"斯洛伐克", "Slovakia", "SK", "811 01", 6, 2, "SK", "SVK", "EUE"},
    {"匈牙利", "Hungary", "HU", "1011", 6, 2, "HU", "HUN", "EUE"},
    {"罗马尼亚", "Romania", "RO", "010011", 6, 2, "RO", "ROU", "EUE"},
    {"保加利亚", "Bulgaria", "BG", "1000", 6, 2, "BG", "BGR", "EUE"},
    {"塞尔维亚", "Serbia", "RS", "11000", 6, 2, "RS", "SRB", "EUE"},
    {"克罗地亚", "Croatia", "HR", "10000", 6, 2, "HR", "HRV", "EUE"},
    {"斯洛文尼亚", "Slovenia", "SI", "1000", 6, 2, "SI", "SVN", "EUE"},
    {"立陶宛", "Lithuania", "LT", "01100", 6, 2, "LT", "LTU", "EUE"},
    {"拉脱维亚", "Latvia", "LV", "LV-1050", 6, 2, "LV", "LVA", "EUE"},
    {"爱沙尼亚", "Estonia", "EE", "10111", 6, 2, "EE", "EST", "EUE"},
    {"摩尔多瓦", "Moldova", "MD", "MD-2001", 6, 2, "MD", "MDA", "EUE"},
    {"阿尔巴尼亚", "Albania", "AL", "1001", 6, 2, "AL", "ALB", "EUE"},
    // Africa
    {"埃及", "Egypt", "EG", "11511", 9, 2, "EG", "EGY", "AFR"},
    {"南非", "South Africa", "ZA", "0001", 9, 2, "ZA", "ZAF", "AFR"},
    {"尼日利亚", "Nigeria", "NG", "900001", 9, 2, "NG", "NGA", "AFR"},
    {"肯尼亚", "Kenya", "KE", "00100", 9, 2, "KE", "KEN", "AFR"},
    {"埃塞俄比亚", "Ethiopia", "ET", "1000", 9, 2, "ET", "ETH", "AFR"},
    {"坦桑尼亚", "Tanzania", "TZ", "11101", 9, 2, "TZ", "TZA", "AFR"},
    {"乌干达", "Uganda", "UG", "", 9, 2, "UG", "UGA", "AFR"},
    {"加纳", "Ghana", "GH", "GA-039", 9, 2, "GH", "GHA", "AFR"},
    {"摩洛哥", "Morocco", "MA", "10000", 9, 2, "MA", "MAR", "AFR"},
    {"阿尔及利亚", "Algeria", "DZ", "16000", 9, 2, "DZ", "DZA", "AFR"},
    {"突尼斯", "Tunisia", "TN", "1000", 9, 2, "TN", "TUN", "AFR"},
    {"利比亚", "Libya", "LY", "", 9, 2, "LY", "LBY", "AFR"},
    {"苏丹", "Sudan", "SD", "11111", 9, 2, "SD", "SDN", "AFR"},
    {"南苏丹", "South Sudan", "SS", "", 9, 2, "SS", "SSD", "AFR"},
    {"安哥拉", "Angola", "AO", "", 9, 2, "AO", "AGO", "AFR"},
    {"莫桑比克", "Mozambique", "MZ", "1100", 9, 2, "MZ", "MOZ", "AFR"},
    {"赞比亚", "Zambia", "ZM", "10101", 9, 2, "ZM", "ZMB", "AFR"},
    {"津巴布韦", "Zimbabwe", "ZW", "", 9, 2, "ZW", "ZWE", "AFR"},
    {"马达加斯加", "Madagascar", "MG", "101", 9, 2, "MG", "MDG", "AFR"},
    {"毛里求斯", "Mauritius", "MU", "11302", 9, 2, "MU", "MUS", "AFR"},
    {"塞内加尔", "Senegal", "SN", "10200", 9, 2, "SN", "SEN", "AFR"},
    {"科特迪瓦", "Cote d'Ivoire", "CI", "", 9, 2, "CI", "CIV", "AFR"},
    {"喀麦隆", "Cameroon", "CM", "", 9, 2, "CM", "CMR", "AFR"},
    {"刚果", "Congo", "CG", "", 9, 2, "CG", "COG", "AFR"},
    {"刚果民主共和国", "Congo, Democratic Republic of the", "CD", "", 9, 2, "CD", "COD", "AFR"},
    {"几内亚", "Guinea", "GN", "", 9, 2, "GN", "GIN", "AFR"},
    {"几内亚比绍", "Guinea-Bissau", "GW", "1000", 9, 2, "GW", "GNB", "AFR"},
    {"赤道几内亚", "Equatorial Guinea", "GQ", "", 9, 2, "GQ", "GNQ", "AFR"},
    {"卢旺达", "Rwanda", "RW", "", 9, 2, "RW", "RWA", "AFR"},
    {"纳米比亚", "Namibia", "NA", "10001", 9, 2, "NA", "NAM", "AFR"},
    {"博茨瓦纳", "Botswana", "BW", "", 9, 2, "BW", "BWA", "AFR"},
};

// Regions served: region codes, "*" for every place outside the mainland, "=XX" for one
// country by its two-letter code.
constexpr Kind kKinds[] = {
    {"EMS", "国际EMS", false, 90, 12, 30, 6, 5, 10, "中国邮政国际特快专递\t单件限重30公斤", "*", false},
    {"DHL", "DHL快递", false, 160, 20, 45, 8, 3, 5, "含燃油附加费\t偏远地区另收偏远费", "*", true},
    {"UPS", "UPS快递", false, 150, 18, 42, 8, 3, 6, "红单服务\t周末不派送", "HMT EAS SEA OCE EUW EUE NAM LAM MEA", true},
    {"FEDEX", "联邦快递", false, 155, 18, 44, 8, 3, 6, "国际优先服务", "HMT EAS SEA OCE EUW EUE NAM LAM MEA", true},
    {"TNT", "TNT快递", false, 140, 16, 40, 7, 4, 7, "欧洲线路优势", "EUW EUE MEA HMT EAS SEA", false},
    {"EUB", "国际E邮宝", false, 25, 4, 18, 3, 7, 15, "限重2公斤\t可在线跟踪",
     "=US =CA =GB =FR =DE =AU =RU =JP =KR =IL =NO =UA =BR =ES =IT =NZ =SA =NL", false},
    {"CNPOST", "邮政小包", false, 18, 3, 12, 2, 15, 30, "经济实惠\t时效较慢", "*", false},
    {"ARAMEX", "中东专线", false, 60, 10, 28, 5, 4, 8, "中东海湾国家专线", "MEA", false},
    {"SF", "顺丰速运", true, 23, 3, 10, 2, 1, 3, "次日达\t港澳台另议", "CN HMT", true},
    {"ZTO", "中通快递", true, 10, 2, 5, 1, 2, 4, "经济快递", "CN", false},
    {"YTO", "圆通速递", true, 10, 2, 5, 1, 2, 4, "经济快递", "CN", false},
    {"STO", "申通快递", true, 10, 2, 5, 1, 2, 5, "经济快递", "CN", false},
    {"YD", "韵达快递", true, 9, 2, 5, 1, 2, 5, "经济快递", "CN", false},
    {"JPLINE", "日本专线", false, 35, 0, 12, 0, 3, 5, "日本全境\t含清关", "=JP", false},
    // Its consignments get the return address of the postal service's check before they are kept.
    {"CHINAPOST", "中国邮政", true, 12, 2, 4, 1, 2, 5, "国内包裹\t退件地址由邮政核对", "CN", false},
};

// Forty given names in Latin letters, the counterpart of the thirty surnames in kEnglishFamily.
// Hyphenated forms such as "Min-jun" and "Seo-yeon" are single entries, so code that splits a full
// name on spaces still gets one given name and one surname. The two pools differ in size, so if
// both are chosen by the same counter modulo their own sizes, a given/family pair recurs only
// every 120 picks, the least common multiple of 40 and 30. A shorter pool makes pairs recur
// sooner.
constexpr const char* kEnglishGiven[] = {
    "James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda", "William", "Elizabeth",
    "David", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah", "Charles", "Karen",
    "Daniel", "Nancy", "Matthew", "Lisa", "Anthony", "Sophie", "Lukas", "Hannah", "Pierre", "Camille",
    "Marco", "Giulia", "Carlos", "Lucia", "Ivan", "Olga", "Kenji", "Yuki", "Min-jun", "Seo-yeon",
};

// Thirty surnames. "O'Brien" contains an apostrophe, and "Müller" and "Fernández" contain
// non-ASCII letters. Any text built from these names must therefore quote or bind the apostrophe
// when it goes into SQL, and must be converted correctly wherever it is written in another
// encoding. The byte length of these entries also differs from their letter count, so width checks
// that count bytes will see them as longer.
constexpr const char* kEnglishFamily[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez", "Martinez",
    "Wilson", "Anderson", "Taylor", "Thomas", "Moore", "Martin", "Jackson", "Thompson", "White", "Lopez",
    "O'Brien", "Müller", "Schmidt", "Dubois", "Rossi", "Fernández", "Ivanov", "Kowalski", "Tanaka", "Kim",
};

// Twenty surnames, each a single character. Put in front of an entry from kChineseGiven, which has
// one or two characters, this gives a name of two or three characters. For example, 王 followed by
// 秀英 gives 王秀英, and 李 followed by 伟 gives 李伟.
constexpr const char* kChineseFamily[] = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "何", "林", "罗", "高",
};

// Twenty given names. The first seventeen have one character and the last three (秀英, 建华, 晓燕) have
// two. Code that assumes a fixed length for a combined Chinese name has to allow for both cases.
// Like the surname pool, it holds exactly twenty entries, so choosing both by the same counter
// modulo twenty always pairs the same surname with the same given name.
constexpr const char* kChineseGiven[] = {
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明", "超", "秀英", "建华", "晓燕",
};

// Fifteen street names. The first ten are English-style, and the last five are in French, German,
// Italian, Spanish and Russian forms. None of them includes a house number or city, so an address
// line built from one needs those supplied from elsewhere. "King's Road" carries an apostrophe and
// "Hauptstraße" a non-ASCII letter, which need the same quoting and encoding care as the surnames
// above.
constexpr const char* kStreets[] = {
    "Main Street",     "Oak Avenue",      "Maple Road",      "Park Lane",       "High Street",
    "Station Road",    "Church Street",   "Elm Street",      "Sunset Boulevard", "King's Road",
    "Rue de Rivoli",   "Hauptstraße",     "Via Roma",        "Calle Mayor",     "Nevsky Prospekt",
};

// Ten Chinese street names, used for mainland-style addresses as kStreets is for foreign ones.
// Like kStreets, none includes a number or district. The two pools differ in size (10 against 15),
// so any index shared between them must be taken modulo each pool's own size.
constexpr const char* kChineseStreets[] = {
    "人民路", "解放路", "中山路", "建设路", "和平路", "新华路", "长江路", "黄河路", "滨江大道", "科技园南路",
};

// Eighteen goods, each held as one string of three fields separated by '|': the Chinese name, the
// English name, and a six-digit code. No field contains '|', so a plain split always gives exactly
// three parts. For example, "茶叶|Tea|090230" splits into "茶叶", "Tea" and "090230". The code must
// stay text, because parsing it as a number would turn 090230 into 90230. Codes are not unique:
// 392690 appears for both 手机壳 and 样品, and 490199 for both 文件 and 书籍, so the code cannot serve as a
// key for a good.
constexpr const char* kGoods[] = {
    "手机壳|Phone case|392690",        "蓝牙耳机|Bluetooth earphones|851830", "连衣裙|Dress|620442",
    "运动鞋|Sneakers|640411",          "数据线|USB cable|854442",             "茶叶|Tea|090230",
    "文件|Documents|490199",           "样品|Samples|392690",                 "手表|Watch|910219",
    "玩具|Toys|950300",                "书籍|Books|490199",                   "化妆刷|Makeup brush|960329",
    "太阳镜|Sunglasses|900410",        "充电宝|Power bank|850760",            "丝巾|Silk scarf|621410",
    "陶瓷杯|Ceramic mug|691200",       "背包|Backpack|420292",                "键盘|Keyboard|847160",
};

// Five department names, each a short Chinese label with no separators. This is the smallest pool
// here, so any choice made modulo its size repeats every five picks.
constexpr const char* kDepartments[] = {
    "销售部", "外贸部", "电商部", "客服部", "仓储部",
};

}  // namespace

// Returns the whole place table. The span's length comes from the array's extent, so adding or
// removing a row changes what callers see with no count to update. The order of rows is kept as
// written: mainland entries first, then Hong Kong, Macau and Taiwan, then the countries. Any
// caller that picks rows by position therefore depends on that order.
std::span<const Place> places() { return kPlaces; }
// Returns the fifteen service rows in table order, from EMS first to CHINAPOST last. Each row's
// served-region string is matched against the place rows' region and two-letter codes, so renaming
// a region code in kPlaces without changing it here would leave that service with no matching
// places.
std::span<const Kind> kinds() { return kKinds; }
// Returns the forty English given names. Like every name, street, goods and department accessor
// below, it yields a span of const pointers to const text, so callers can change neither the
// pointers nor the strings. Each pointer refers to a string literal and stays valid for the whole
// run.
std::span<const char* const> englishGivenNames() { return kEnglishGiven; }
// Returns the thirty Latin-letter surnames, including the entries with an apostrophe and non-ASCII
// letters noted above.
std::span<const char* const> englishFamilyNames() { return kEnglishFamily; }
// Returns the twenty single-character Chinese surnames.
std::span<const char* const> chineseFamilyNames() { return kChineseFamily; }
// Returns the twenty Chinese given names, whose entries have one or two characters.
std::span<const char* const> chineseGivenNames() { return kChineseGiven; }
// Returns the fifteen foreign-style street names. None of them includes a house number.
std::span<const char* const> streets() { return kStreets; }
// Returns the ten Chinese street names. Its length differs from that of streets(), so indexes must
// not be shared between the two pools unreduced.
std::span<const char* const> chineseStreets() { return kChineseStreets; }
// Returns the eighteen goods as unsplit "Chinese|English|code" strings. Callers get the raw
// strings and split the fields themselves.
std::span<const char* const> goodsNames() { return kGoods; }
// Returns the five department names.
std::span<const char* const> departments() { return kDepartments; }

}  // namespace orvane::testserver::seed
