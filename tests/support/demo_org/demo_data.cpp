/*
 * Builds the demo org's fixed data set and the metadata that describes it. _build declares each
 * object's fields with small helpers, fills their records from a seeded Sequence so that every run
 * produces identical data, moves the objects into _objects and indexes every record's id.
 * DemoField and DemoObject answer field, relationship and child lookups ignoring case and render
 * describe JSON, in which a field's extra entries override the computed defaults. demoRecordId
 * makes the 18-character ids used throughout. find, object and remove work on _objects through the
 * _byId index, which _reindex must rebuild after any change to the records.
 */
#include "support/demo_org/demo_data.h"

#include "support/demo_org/demo_permsets.h"

#include <QDateTime>
#include <QTimeZone>
#include <array>

namespace tavrel::demo {

// ---- fields and objects ----------------------------------------------------

QString DemoField::relationshipName() const {
  // Empty when extra has no string relationshipName; relationship() relies on that to skip plain
  // fields.
  const auto it = extra.find("relationshipName");
  return it != extra.end() && it->is_string() ? qs(it->get<std::string>()) : QString();
}

// Only the first entry of referenceTo is returned, so the polymorphic WhoId reports Contact.
// Returns empty when the list is missing, is not an array or is empty.
QString DemoField::referenceTarget() const {
  const auto it = extra.find("referenceTo");
  if (it == extra.end() || !it->is_array() || it->empty()) return QString();
  return qs(it->front().get<std::string>());
}

// Long text and compound addresses cannot be filtered or sorted.
bool DemoField::filterable() const { return type != QLatin1String("textarea") && type != QLatin1String("address"); }

// Types whose values are text. fieldDescribe gives each of them a length, 255 unless the type has
// its own; address, date, datetime, boolean and numbers get 0.
bool DemoField::isText() const {
  static const QStringList kText = {"id", "string", "picklist", "reference", "email", "phone", "url", "textarea"};
  return kText.contains(type);
}

// Numeric types; fieldDescribe keeps these out of grouping.
bool DemoField::isNumber() const {
  static const QStringList kNumbers = {"currency", "double", "int", "percent"};
  return kNumbers.contains(type);
}

// Linear search ignoring case, so accountid finds AccountId. Returns a pointer into fields, or
// null when no field matches.
const DemoField* DemoObject::field(const QString& fieldName) const {
  for (const auto& f : fields)
    if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

// Matches the relationship name that a reference field carries, not the field name: Owner finds
// OwnerId.
const DemoField* DemoObject::relationship(const QString& relationship) const {
  for (const auto& f : fields)
    if (!f.relationshipName().isEmpty() && f.relationshipName().compare(relationship, Qt::CaseInsensitive) == 0)
      return &f;
  return nullptr;
}

// Looks up a child relationship by its plural name, such as Contacts on Account.
const DemoChildRelationship* DemoObject::child(const QString& relationship) const {
  for (const auto& c : children)
    if (c.relationshipName.compare(relationship, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

namespace {

// Fills every describe attribute from the type first, then copies each extra entry over it. So
// readOnly's createable false, a length override or externalId true wins over the computed value.
Json fieldDescribe(const DemoField& f) {
  const QString& t = f.type;
  const bool isId = t == QLatin1String("id");
  Json d = Json::object();
  d["name"] = ss(f.name);
  d["label"] = ss(f.label);
  d["type"] = ss(t);
  static const QHash<QString, const char*> kSoap = {
      {"id", "tns:ID"},          {"reference", "tns:ID"},     {"currency", "xsd:double"},
      {"double", "xsd:double"},  {"percent", "xsd:double"},   {"int", "xsd:int"},
      {"date", "xsd:date"},      {"datetime", "xsd:dateTime"}, {"boolean", "xsd:boolean"}};
  // Types not listed in kSoap are described as xsd:string.
  d["soapType"] = kSoap.value(t, "xsd:string");
  qint64 length = 0;
  // Example: a phone field gets 40, a plain string 255 and a date 0; a length in extra replaces
  // this later, as when Name on Contact becomes 121.
  if (isId || t == QLatin1String("reference")) length = 18;
  else if (t == QLatin1String("phone")) length = 40;
  else if (t == QLatin1String("email")) length = 80;
  else if (t == QLatin1String("textarea")) length = 32000;
  else if (f.isText()) length = 255;
  d["length"] = length;
  // Currency and double get precision 18, percent 3 and everything else 0. Only currency gets
  // scale 2 by default, which extra can change, as with ConversionRate's 6; int gets 9 digits.
  d["precision"] = t == QLatin1String("currency") || t == QLatin1String("double") ? 18
                   : t == QLatin1String("percent")                                 ? 3
                                                                                   : 0;
  d["scale"] = t == QLatin1String("currency") ? 2 : 0;
  d["digits"] = t == QLatin1String("int") ? 9 : 0;
  // Every field but ids and booleans accepts null; ids are never createable or updateable unless
  // extra says otherwise.
  d["nillable"] = !isId && t != QLatin1String("boolean");
  d["createable"] = !isId;
  d["updateable"] = !isId;
  d["filterable"] = f.filterable();
  d["sortable"] = f.filterable();
  // Only filterable non-numeric fields group, so AnnualRevenue sorts and filters but does not
  // group.
  d["groupable"] = f.filterable() && !f.isNumber();
  d["unique"] = false;
  d["externalId"] = false;
  // Whether a field is custom follows the __c suffix alone, as with Active__c.
  d["custom"] = f.name.endsWith(QLatin1String("__c"));
  d["calculated"] = false;
  d["nameField"] = f.name == QLatin1String("Name");
  d["relationshipName"] = nullptr;
  d["referenceTo"] = Json::array();
  d["picklistValues"] = Json::array();
  for (auto it = f.extra.begin(); it != f.extra.end(); ++it) {
    // The picklist entry itself is not copied. Its values become picklistValues, each active, not
    // default, with its label equal to its value.
    if (it.key() == "picklist") {
      Json values = Json::array();
      for (const auto& v : *it)
        values.push_back({{"active", true}, {"defaultValue", false}, {"label", v}, {"value", v}});
      d["picklistValues"] = std::move(values);
    } else {
      // Every other extra key, referenceTo, relationshipName and polymorphicForeignKey included,
      // is written as given, replacing any default set above.
      d[it.key()] = *it;
    }
  }
  return d;
}

}  // namespace

Json DemoObject::describe(const QString& sobjectsPath) const {
  // The urls are the sobjects prefix the request came under, with the object name appended.
  const std::string base = ss(sobjectsPath + u'/' + name);
  Json d = Json::object();
  d["name"] = ss(name);
  d["label"] = ss(label);
  d["labelPlural"] = ss(labelPlural);
  d["keyPrefix"] = ss(keyPrefix);
  d["custom"] = false;
  d["queryable"] = true;
  // The object's createable, updateable, deletable and searchable flags all follow deletable;
  // custom is always false here, even for Warehouse__c.
  d["createable"] = deletable;
  d["updateable"] = deletable;
  d["deletable"] = deletable;
  d["searchable"] = deletable;
  d["urls"] = {{"sobject", base}, {"describe", base + "/describe"}, {"rowTemplate", base + "/{ID}"}};
  Json children_ = Json::array();
  // Each child relationship is described with cascadeDelete true, in line with remove, which
  // deletes those children.
  for (const auto& c : children)
    children_.push_back({{"childSObject", ss(c.childObject)},
                         {"field", ss(c.field)},
                         {"relationshipName", ss(c.relationshipName)},
                         {"cascadeDelete", true}});
  d["childRelationships"] = std::move(children_);
  Json list = Json::array();
  for (const auto& f : fields) list.push_back(fieldDescribe(f));
  d["fields"] = std::move(list);
  return d;
}

// Builds an 18-character id: the prefix, the serial zero-padded to fill 15 characters, then three
// suffix letters. Example: prefix 00D and serial 1 give 00D000000000001. Its first five characters
// hold one upper-case letter, at position 2, so flags is 4 and the suffix letter is E. The other
// two blocks give A, so the id is 00D000000000001EAA.
QString demoRecordId(const QString& keyPrefix, int serial) {
  // The prefix must leave room for the serial: with a three-character prefix, serials of up to 12
  // digits fit.
  const QString id15 = keyPrefix + QString::number(serial).rightJustified(15 - keyPrefix.size(), u'0');
  // Each five characters give one suffix letter: a bit per upper-case letter.
  static const char* kSuffix = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  QString id = id15;
  // The suffix depends only on the 15-character form, so an id and its first 15 characters name
  // the same record, which find relies on.
  for (int chunk = 0; chunk < 3; ++chunk) {
    int flags = 0;
    for (int i = 0; i < 5; ++i) {
      const QChar c = id15.at(chunk * 5 + i);
      if (c >= u'A' && c <= u'Z') flags |= 1 << i;
    }
    id += QLatin1Char(kSuffix[flags]);
  }
  return id;
}

// Serial 1 of each prefix, the same ids _build gives the organization record and the first user.
QString DemoDataSet::orgId() { return demoRecordId(QStringLiteral("00D"), 1); }
QString DemoDataSet::userId() { return demoRecordId(QStringLiteral("005"), 1); }

// ---- the data set ----------------------------------------------------------

namespace {

// A fixed linear congruential sequence: the same data on every machine.
class Sequence {
 public:
  // The seed alone fixes every value drawn; the same seed replays the same values in the same
  // order.
  explicit Sequence(quint64 seed) : _state(seed) {}
  quint32 next() {
    // Advances the 64-bit state by a multiply and an add that wrap modulo 2 to the 64th, as
    // unsigned arithmetic does on every platform.
    _state = _state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Returns the top 31 bits, since the low bits of such a sequence repeat quickly; values lie
    // from 0 to 2147483647.
    return quint32(_state >> 33);
  }
  // n must be positive; the result lies from 0 to n - 1 by modulo, so below(90) gives 0 to 89.
  int below(int n) { return int(next() % quint32(n)); }
  // True when below(100) is under percent, so chance(40) holds for draws 0 to 39, chance(0) never
  // holds and chance(100) always does.
  bool chance(int percent) { return below(100) < percent; }
  template <class List>
  const auto& pick(const List& list) {
    // Takes one draw to choose an index; the list must not be empty.
    return list[below(int(std::size(list)))];
  }

 private:
  quint64 _state;
};

// Names, types and labels are Latin-1 text; extra defaults to an empty object, from which
// fieldDescribe adds nothing.
DemoField field(const char* name, const char* type, const char* label, Json extra = Json::object()) {
  return {QString::fromLatin1(name), QString::fromLatin1(type), QString::fromLatin1(label), std::move(extra)};
}
// A reference field with one target, such as OwnerId to User with relationship Owner.
DemoField reference(const char* name, const char* label, const char* target, const char* relationship) {
  return field(name, "reference", label, {{"referenceTo", Json::array({target})}, {"relationshipName", relationship}});
}
// Wraps the values under the picklist key, which fieldDescribe turns into picklistValues.
Json picklist(std::initializer_list<const char*> values) {
  Json list = Json::array();
  for (const char* v : values) list.push_back(v);
  return {{"picklist", list}};
}
// Marks a field the org computes; fieldDescribe copies these two flags over its defaults.
DemoField readOnly(DemoField f) {
  f.extra["createable"] = false;
  f.extra["updateable"] = false;
  return f;
}

// The fixed UTC start that all generated dates count from, so no generated date depends on when
// the tests run.
const QDateTime& epoch() {
  static const QDateTime start(QDate(2024, 1, 8), QTime(9, 0), QTimeZone::utc());
  return start;
}
// Minutes after the start, negative for earlier, printed with zero milliseconds and a +0000
// offset.
std::string dateTimeText(qint64 minutesAfterStart) {
  return ss(epoch().addSecs(minutesAfterStart * 60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000+0000")));
}
// Days after the start as an ISO date; the start's time of day is dropped.
std::string dateText(int daysAfterStart) {
  return ss(epoch().date().addDays(daysAfterStart).toString(Qt::ISODate));
}
// Lower-cases the text and keeps only letters and digits, so Blue Analytics becomes blueanalytics;
// used for email local parts and web domains.
std::string slug(const QString& text) {
  QString out;
  for (const QChar c : text.toLower())
    if (c.isLetterOrNumber()) out += c;
  return ss(out);
}
std::string str(const QString& text) { return ss(text); }

// Account names take their first word from here by i modulo 20 and their second from kNameSecond
// by i / 20 modulo 15. 20 times 15 is kAccounts, so every account's two-word stem differs.
constexpr std::array kNameFirst = {"Blue",    "Summit", "Pioneer", "Granite", "Cedar",  "Harbor", "North",
                                   "Silver",  "Maple",  "Copper",  "Oak",     "River",  "Falcon", "Bright",
                                   "Evergreen", "Atlas", "Coastal", "Iron",   "Lakeside", "Sterling"};
constexpr std::array kNameSecond = {"Analytics", "Logistics", "Foods",    "Energy",   "Systems",
                                    "Health",    "Labs",      "Media",    "Motors",   "Partners",
                                    "Textiles",  "Robotics",  "Ventures", "Outfitters", "Software"};
// Suffixes are drawn at random, so they repeat across accounts.
constexpr std::array kNameSuffix = {"Inc.", "LLC", "Ltd.", "Group", "Corp."};
constexpr std::array kIndustries = {"Agriculture", "Banking",     "Biotechnology", "Chemicals",     "Communications",
                                    "Construction", "Consulting", "Education",     "Electronics",   "Energy",
                                    "Engineering", "Entertainment", "Finance",     "Healthcare",    "Hospitality",
                                    "Insurance",   "Manufacturing", "Media",       "Retail",        "Technology",
                                    "Transportation", "Utilities"};
constexpr std::array kAccountTypes = {"Prospect", "Customer - Direct", "Customer - Channel",
                                      "Channel Partner / Reseller", "Installation Partner", "Technology Partner",
                                      "Other"};
constexpr std::array kRatings = {"Hot", "Warm", "Cold"};
constexpr std::array kCities = {
    std::pair{"San Francisco", "United States"}, std::pair{"New York", "United States"},
    std::pair{"Chicago", "United States"},       std::pair{"Austin", "United States"},
    std::pair{"Seattle", "United States"},       std::pair{"Boston", "United States"},
    std::pair{"Toronto", "Canada"},              std::pair{"London", "United Kingdom"},
    std::pair{"Manchester", "United Kingdom"},   std::pair{"Berlin", "Germany"},
    std::pair{"Munich", "Germany"},              std::pair{"Paris", "France"},
    std::pair{"Amsterdam", "Netherlands"},       std::pair{"Madrid", "Spain"},
    std::pair{"Sydney", "Australia"},            std::pair{"Tokyo", "Japan"}};
constexpr std::array kFirstNames = {"Ava",   "Liam",  "Olivia", "Noah",   "Emma",   "Mateo", "Sophia", "Lucas",
                                    "Mia",   "Ethan", "Amara",  "Kenji",  "Priya",  "Jonas", "Chloe",  "Diego",
                                    "Hana",  "Omar",  "Grace",  "Felix",  "Zoe",    "Ravi",  "Elena",  "Samuel",
                                    "Nora",  "Tariq", "Ingrid", "Marco",  "Leila",  "Owen"};
constexpr std::array kLastNames = {"Anderson", "Bauer",    "Chen",    "Dubois",  "Evans",   "Fischer",
                                   "Garcia",   "Hughes",   "Ito",     "Johansson", "Kowalski", "Lopez",
                                   "Martin",   "Nakamura", "O'Brien", "Patel",   "Quinn",   "Rossi",
                                   "Schmidt",  "Tanaka",   "Umar",    "Varga",   "Walsh",   "Xu",
                                   "Young",    "Zimmermann", "Moreau", "Okafor", "Silva",   "Berg"};
constexpr std::array kTitles = {"CEO",           "CFO",       "VP of Sales",     "Head of Operations",
                                "IT Manager",    "Buyer",     "Office Manager",  "Procurement Lead",
                                "Director of Marketing", "Engineer", "Account Manager", "Analyst"};
constexpr std::array kLeadSources = {"Web", "Phone Inquiry", "Partner Referral", "Purchased List", "Other"};
// One opportunity stage with its probability in percent and whether it is closed and won; picking
// a stage sets all four opportunity fields together.
struct Stage {
  const char* name;
  int probability;
  bool closed;
  bool won;
};
constexpr std::array kStages = {Stage{"Prospecting", 10, false, false},        Stage{"Qualification", 20, false, false},
                                Stage{"Needs Analysis", 30, false, false},     Stage{"Value Proposition", 40, false, false},
                                Stage{"Id. Decision Makers", 50, false, false}, Stage{"Proposal/Price Quote", 65, false, false},
                                Stage{"Negotiation/Review", 80, false, false}, Stage{"Closed Won", 100, true, true},
                                Stage{"Closed Lost", 0, true, false}};
constexpr std::array kOpportunityTypes = {"New Customer", "Existing Customer - Upgrade",
                                          "Existing Customer - Replacement", "Existing Customer - Downgrade"};
constexpr std::array kProducts = {"Platform Licences", "Renewal",      "Support Plan", "Expansion",
                                  "Pilot",             "Training",     "Hardware",     "Consulting Hours",
                                  "Integration",       "Data Migration"};
constexpr std::array kNextSteps = {"Send proposal", "Schedule demo", "Legal review", "Follow-up call",
                                   "Security questionnaire"};

// One draw per statement: the order of draws must not depend on the compiler.
Json mobilePhone(Sequence& random) {
  // Forty percent of contacts get no mobile. The rest read as (555) 7 followed by two digits from
  // 10 to 99, a dash and four digits from 1000 to 9999.
  if (random.chance(40)) return nullptr;
  const int exchange = 10 + random.below(90);
  const int line = 1000 + random.below(9000);
  return "(555) 7" + std::to_string(exchange) + "-" + std::to_string(line);
}

}  // namespace

// The whole data set is built once, in the constructor.
DemoDataSet::DemoDataSet(DemoVariant variant) { _build(variant); }

// Builds the object shapes first, then the records from one Sequence. Each draw's position in the
// sequence fixes the data, so adding, removing or reordering a draw changes every value generated
// after it.
void DemoDataSet::_build(DemoVariant variant) {
  // Shared picklists, reused by several objects' currency and locale fields.
  const Json currencies = picklist({"USD", "EUR", "GBP"});
  const Json locales = picklist({"en_US", "en_GB", "de_DE", "fr_FR", "ja_JP"});

  // User ids use the 005 prefix, which userId() also uses.
  DemoObject user{"User", "User", "Users", "005", false, true, false, {}, {}, {}};
  user.fields = {field("Id", "id", "User ID"),
                 field("Username", "string", "Username"),
                 field("FirstName", "string", "First Name"),
                 field("LastName", "string", "Last Name"),
                 readOnly(field("Name", "string", "Full Name")),
                 field("Email", "email", "Email"),
                 field("Title", "string", "Title"),
                 field("Phone", "phone", "Phone"),
                 field("IsActive", "boolean", "Active"),
                 field("LocaleSidKey", "picklist", "Locale", locales),
                 field("LanguageLocaleKey", "picklist", "Language", picklist({"en_US", "de", "fr", "ja"})),
                 field("TimeZoneSidKey", "picklist", "Time Zone",
                       picklist({"America/Los_Angeles", "America/New_York", "Europe/London", "Europe/Berlin"})),
                 field("CurrencyIsoCode", "picklist", "User Currency", currencies),
                 field("DefaultCurrencyIsoCode", "picklist", "Default Currency", currencies),
                 readOnly(field("CreatedDate", "datetime", "Created Date"))};

  // The organization has exactly one record, whose id is orgId().
  DemoObject organization{"Organization", "Organization", "Organizations", "00D", false, true, false, {}, {}, {}};
  organization.fields = {field("Id", "id", "Organization ID"),
                         field("Name", "string", "Name"),
                         readOnly(field("OrganizationType", "picklist", "Edition", picklist({"Developer Edition"}))),
                         readOnly(field("InstanceName", "string", "Instance Name")),
                         readOnly(field("IsSandbox", "boolean", "Is Sandbox")),
                         field("Country", "string", "Country"),
                         field("DefaultLocaleSidKey", "picklist", "Default Locale", locales),
                         field("LanguageLocaleKey", "picklist", "Default Language", picklist({"en_US"})),
                         field("TimeZoneSidKey", "picklist", "Default Time Zone",
                               picklist({"America/Los_Angeles"})),
                         field("DefaultCurrencyIsoCode", "picklist", "Corporate Currency", currencies),
                         readOnly(field("CreatedDate", "datetime", "Created Date"))};

  DemoObject currency{"CurrencyType", "Currency", "Currencies", "02c", false, true, false, {}, {}, {}};
  currency.fields = {field("Id", "id", "Currency ID"),
                     field("IsoCode", "picklist", "Currency ISO Code", picklist({"USD", "EUR", "GBP", "JPY"})),
                     field("ConversionRate", "double", "Conversion Rate", {{"scale", 6}}),
                     field("DecimalPlaces", "int", "Decimal Places"),
                     field("IsActive", "boolean", "Active"),
                     field("IsCorporate", "boolean", "Corporate")};

  DemoObject account{"Account", "Account", "Accounts", "001", false, true, true, {}, {}, {}};
  account.fields = {
      field("Id", "id", "Account ID"),
      field("Name", "string", "Account Name"),
      field("AccountNumber", "string", "Account Number", {{"length", 40}}),
      field("Type", "picklist", "Account Type",
            picklist({"Prospect", "Customer - Direct", "Customer - Channel", "Channel Partner / Reseller",
                      "Installation Partner", "Technology Partner", "Other"})),
      field("Industry", "picklist", "Industry", Json{{"picklist", Json(kIndustries)}}),
      field("Rating", "picklist", "Account Rating", picklist({"Hot", "Warm", "Cold"})),
      field("AnnualRevenue", "currency", "Annual Revenue"),
      field("NumberOfEmployees", "int", "Employees"),
      field("Phone", "phone", "Account Phone"),
      field("Website", "url", "Website"),
      field("BillingCity", "string", "Billing City", {{"length", 40}}),
      field("BillingCountry", "string", "Billing Country", {{"length", 80}}),
      field("Description", "textarea", "Account Description"),
      field("Active__c", "boolean", "Active"),
      field("SLAExpirationDate__c", "date", "SLA Expiration Date"),
      field("CurrencyIsoCode", "picklist", "Account Currency", currencies),
      reference("OwnerId", "Owner ID", "User", "Owner"),
      readOnly(field("CreatedDate", "datetime", "Created Date")),
      readOnly(field("LastModifiedDate", "datetime", "Last Modified Date"))};
  // Account is the parent of the generated graph: this children list drives childRelationships in
  // describe and the cascade in remove.
  account.children = {{"Contacts", "Contact", "AccountId"}, {"Opportunities", "Opportunity", "AccountId"}};

  // WhoId is the one polymorphic reference here: it points at Contact or Lead and is null on every
  // generated contact.
  DemoObject contact{"Contact", "Contact", "Contacts", "003", false, true, true, {}, {}, {}};
  contact.fields = {field("Id", "id", "Contact ID"),
                    reference("AccountId", "Account ID", "Account", "Account"),
                    field("FirstName", "string", "First Name", {{"length", 40}}),
                    field("LastName", "string", "Last Name", {{"length", 80}}),
                    readOnly(field("Name", "string", "Full Name", {{"length", 121}})),
                    field("Title", "string", "Title", {{"length", 128}}),
                    field("Email", "email", "Email"),
                    field("Phone", "phone", "Business Phone"),
                    field("MobilePhone", "phone", "Mobile Phone"),
                    field("Birthdate", "date", "Birthdate"),
                    field("LeadSource", "picklist", "Lead Source", Json{{"picklist", Json(kLeadSources)}}),
                    field("HasOptedOutOfEmail", "boolean", "Email Opt Out"),
                    field("MailingCity", "string", "Mailing City", {{"length", 40}}),
                    field("Description", "textarea", "Contact Description"),
                    reference("OwnerId", "Owner ID", "User", "Owner"),
                    reference("ReportsToId", "Reports To ID", "Contact", "ReportsTo"),
                    field("WhoId", "reference", "Related Person ID",
                          {{"referenceTo", Json::array({"Contact", "Lead"})}, {"relationshipName", "Who"},
                           {"polymorphicForeignKey", true}}),
                    readOnly(field("CreatedDate", "datetime", "Created Date")),
                    readOnly(field("LastModifiedDate", "datetime", "Last Modified Date"))};

  // The stage picklist is built from kStages, so the picklist and the generated StageName values
  // share one source.
  Json stageNames = Json::array();
  for (const auto& s : kStages) stageNames.push_back(s.name);
  DemoObject opportunity{"Opportunity", "Opportunity", "Opportunities", "006", false, true, true, {}, {}, {}};
  opportunity.fields = {field("Id", "id", "Opportunity ID"),
                        reference("AccountId", "Account ID", "Account", "Account"),
                        field("Name", "string", "Name", {{"length", 120}}),
                        field("StageName", "picklist", "Stage", Json{{"picklist", stageNames}}),
                        field("Amount", "currency", "Amount"),
                        field("Probability", "percent", "Probability (%)"),
                        readOnly(field("ExpectedRevenue", "currency", "Expected Amount")),
                        field("TotalOpportunityQuantity", "double", "Quantity", {{"scale", 2}}),
                        field("CloseDate", "date", "Close Date"),
                        readOnly(field("IsClosed", "boolean", "Closed")),
                        readOnly(field("IsWon", "boolean", "Won")),
                        field("Type", "picklist", "Opportunity Type", Json{{"picklist", Json(kOpportunityTypes)}}),
                        field("LeadSource", "picklist", "Lead Source", Json{{"picklist", Json(kLeadSources)}}),
                        field("NextStep", "string", "Next Step", {{"length", 255}}),
                        field("Description", "textarea", "Description"),
                        field("CurrencyIsoCode", "picklist", "Opportunity Currency", currencies),
                        reference("OwnerId", "Owner ID", "User", "Owner"),
                        readOnly(field("CreatedDate", "datetime", "Created Date")),
                        readOnly(field("LastModifiedDate", "datetime", "Last Modified Date"))};

  // Warehouses: two External ID fields and a compound shipping address with
  // its parts, so that a CSV can be upserted on a key other than Id and the
  // dotted address columns of an export fold onto the flat ones.
  const Json externalId{{"externalId", true}, {"unique", true}};
  // Ids use prefix a0W, which is also the prefix of the ids bulk jobs make up for new warehouses.
  DemoObject warehouse{"Warehouse__c", "Warehouse", "Warehouses", "a0W", false, true, true, {}, {}, {}};
  warehouse.fields = {field("Id", "id", "Record ID"),
                      field("Name", "string", "Warehouse Name", {{"length", 80}}),
                      field("Warehouse_Code__c", "string", "Warehouse Code", externalId),
                      field("ERP_Id__c", "string", "ERP Id", externalId),
                      readOnly(field("ShippingAddress", "address", "Shipping Address")),
                      field("ShippingStreet", "textarea", "Shipping Street", {{"length", 255}}),
                      field("ShippingCity", "string", "Shipping City", {{"length", 40}}),
                      field("ShippingState", "string", "Shipping State/Province", {{"length", 80}}),
                      field("ShippingPostalCode", "string", "Shipping Zip/Postal Code", {{"length", 20}}),
                      field("ShippingCountry", "string", "Shipping Country", {{"length", 80}}),
                      field("Capacity__c", "double", "Capacity (pallets)"),
                      field("Active__c", "boolean", "Active"),
                      readOnly(field("CreatedDate", "datetime", "Created Date"))};

  // The 01p and 01q prefixes keep class and trigger ids apart from each other and from record ids
  // in the 15-character index.
  DemoObject apexClass{"ApexClass", "Apex Class", "Apex Classes", "01p", true, true, false, {}, {}, {}};
  apexClass.fields = {field("Id", "id", "Class ID"),
                      field("Name", "string", "Name"),
                      field("NamespacePrefix", "string", "Namespace Prefix", {{"length", 15}}),
                      field("ApiVersion", "double", "Api Version", {{"scale", 1}}),
                      field("Status", "picklist", "Status", picklist({"Active", "Inactive", "Deleted"})),
                      field("IsValid", "boolean", "Is Valid"),
                      field("LengthWithoutComments", "int", "Size Without Comments"),
                      field("Body", "textarea", "Body"),
                      readOnly(field("CreatedDate", "datetime", "Created Date")),
                      readOnly(field("LastModifiedDate", "datetime", "Last Modified Date"))};
  DemoObject apexTrigger{"ApexTrigger", "Apex Trigger", "Apex Triggers", "01q", true, true, false, {}, {}, {}};
  apexTrigger.fields = {field("Id", "id", "Trigger ID"),
                        field("Name", "string", "Name"),
                        field("TableEnumOrId", "picklist", "Object", picklist({"Account", "Contact", "Opportunity"})),
                        field("ApiVersion", "double", "Api Version", {{"scale", 1}}),
                        field("Status", "picklist", "Status", picklist({"Active", "Inactive", "Deleted"})),
                        field("IsValid", "boolean", "Is Valid"),
                        field("Body", "textarea", "Body"),
                        readOnly(field("CreatedDate", "datetime", "Created Date"))};

  // Users, the organization and currencies take no draws. The first draw belongs to the first
  // account, so account, contact and opportunity values depend only on this seed and the loop
  // below.
  Sequence random(20240108);

  // Users: the signed-in admin first, then the sales team.
  struct Person {
    const char* first;
    const char* last;
    const char* title;
  };
  // Index 0 is the admin: its id equals userId(), its username and email are kUsername, and
  // accounts are owned only by the other users.
  constexpr std::array kUsers = {Person{"Demo", "Admin", "System Administrator"},
                                 Person{"Maya", "Lindqvist", "Account Executive"},
                                 Person{"Jordan", "Blake", "Sales Manager"},
                                 Person{"Aiko", "Mori", "Account Executive"},
                                 Person{"Tomas", "Reyes", "Sales Development Rep"}};
  QStringList userIds;
  for (int i = 0; i < int(kUsers.size()); ++i) {
    const Person& p = kUsers[i];
    const QString id = demoRecordId(user.keyPrefix, i + 1);
    userIds << id;
    // The other users' usernames and emails are their first and last name slugs joined by a dot
    // under the demo domain.
    const std::string email = i == 0 ? std::string(kUsername)
                                     : slug(QString::fromLatin1(p.first)) + "." + slug(QString::fromLatin1(p.last)) +
                                           "@demo.tavrel.invalid";
    // Creation times step 97 minutes per user from 30 days before the start; the organization
    // below is one day older still.
    user.records.push_back(Json{{"Id", str(id)},
                                {"Username", email},
                                {"FirstName", p.first},
                                {"LastName", p.last},
                                {"Name", std::string(p.first) + " " + p.last},
                                {"Email", email},
                                {"Title", p.title},
                                {"Phone", "(415) 555-01" + std::to_string(10 + i)},
                                {"IsActive", true},
                                {"LocaleSidKey", "en_US"},
                                {"LanguageLocaleKey", "en_US"},
                                {"TimeZoneSidKey", "America/Los_Angeles"},
                                {"CurrencyIsoCode", "USD"},
                                {"DefaultCurrencyIsoCode", "USD"},
                                {"CreatedDate", dateTimeText(-60 * 24 * 30 + i * 97)}});
  }

  // The only variant-dependent value built here is IsSandbox, true for DemoVariant::sandbox.
  organization.records.push_back(Json{{"Id", str(orgId())},
                                      {"Name", "Tavrel Demo Org"},
                                      {"OrganizationType", "Developer Edition"},
                                      {"InstanceName", "DEMO1"},
                                      {"IsSandbox", variant == DemoVariant::sandbox},
                                      {"Country", "United States"},
                                      {"DefaultLocaleSidKey", "en_US"},
                                      {"LanguageLocaleKey", "en_US"},
                                      {"TimeZoneSidKey", "America/Los_Angeles"},
                                      {"DefaultCurrencyIsoCode", "USD"},
                                      {"CreatedDate", dateTimeText(-60 * 24 * 31)}});

  struct Rate {
    const char* code;
    double rate;
    int places;
    bool active;
  };
  // USD is the corporate currency because it comes first; JPY is listed but inactive, with 0
  // decimal places.
  constexpr std::array kRates = {Rate{"USD", 1.0, 2, true}, Rate{"EUR", 0.92, 2, true}, Rate{"GBP", 0.79, 2, true},
                                 Rate{"JPY", 151.5, 0, false}};
  for (int i = 0; i < int(kRates.size()); ++i)
    currency.records.push_back(Json{{"Id", str(demoRecordId(currency.keyPrefix, i + 1))},
                                    {"IsoCode", kRates[i].code},
                                    {"ConversionRate", kRates[i].rate},
                                    {"DecimalPlaces", kRates[i].places},
                                    {"IsActive", kRates[i].active},
                                    {"IsCorporate", i == 0}});

  // 300 accounts, each with 1 to 5 contacts by i % 5 and 5 to 11 opportunities by i % 7: 900
  // contacts and 2397 opportunities in all.
  constexpr int kAccounts = 300;
  // Contact and opportunity serials run across all accounts, so their ids are consecutive in
  // creation order.
  int contactSerial = 0, opportunitySerial = 0;
  for (int i = 0; i < kAccounts; ++i) {
    const QString accountId = demoRecordId(account.keyPrefix, i + 1);
    // Example: account 21 takes first word 21 % 20 = 1, Summit, and second word 21 / 20 % 15 = 1,
    // Logistics, then a drawn suffix.
    const QString name = QString::fromLatin1(kNameFirst[i % kNameFirst.size()]) + u' ' +
                         QString::fromLatin1(kNameSecond[(i / kNameFirst.size()) % kNameSecond.size()]) + u' ' +
                         QString::fromLatin1(random.pick(kNameSuffix));
    // The city and its country are drawn as a pair, so the account and its contacts stay
    // consistent.
    const auto& [city, country] = random.pick(kCities);
    // One of users 1 to 4: below(4) shifted up by one skips the admin at index 0.
    const std::string ownerId = str(userIds[1 + random.below(int(userIds.size()) - 1)]);
    // GBP is tested first: account 58 meets both 58 % 11 == 3 and 58 % 7 == 2 and gets GBP.
    const char* currencyCode = i % 11 == 3 ? "GBP" : i % 7 == 2 ? "EUR" : "USD";
    // Minutes after the start: account i is created on day 2i, within that day's first 600
    // minutes. For example, account 5 falls between minute 14400 and 14999.
    const qint64 created = qint64(i) * 2 * 1440 + random.below(600);
    // The domain is the slug of the account's first two words, so it differs per account; the
    // website and every contact's email share it.
    const std::string domain = slug(name.section(u' ', 0, 1));
    // Each nullable value takes one chance draw, plus a second draw only when it is not null, so
    // the number of draws per account varies with the outcomes.
    Json revenue = random.chance(12) ? Json(nullptr) : Json(double(1 + random.below(900)) * 100000.0);
    Json employees = random.chance(10) ? Json(nullptr) : Json(5 + random.below(25000));
    Json rating = random.chance(25) ? Json(nullptr) : Json(random.pick(kRatings));
    Json description = random.chance(60)
                           ? Json(nullptr)
                           : Json("Long-standing account in " + std::string(city) +
                                  ".\nKey contact prefers email; quarterly business reviews in place.");
    // C++ evaluates the elements of a braced initializer list left to right, so the draws inside
    // this record literal keep the order in which they are written.
    account.records.push_back(Json{{"Id", str(accountId)},
                                   {"Name", str(name)},
                                   {"AccountNumber", "ACC-" + std::to_string(10001 + i)},
                                   {"Type", random.pick(kAccountTypes)},
                                   {"Industry", random.pick(kIndustries)},
                                   {"Rating", rating},
                                   {"AnnualRevenue", revenue},
                                   {"NumberOfEmployees", employees},
                                   {"Phone", "(555) " + std::to_string(200 + i % 700) + "-" +
                                                 std::to_string(1000 + random.below(9000))},
                                   {"Website", "https://www." + domain + ".example.com"},
                                   {"BillingCity", city},
                                   {"BillingCountry", country},
                                   {"Description", description},
                                   {"Active__c", !random.chance(15)},
                                   {"SLAExpirationDate__c", random.chance(30) ? Json(nullptr)
                                                                              : Json(dateText(90 + random.below(900)))},
                                   {"CurrencyIsoCode", currencyCode},
                                   {"OwnerId", ownerId},
                                   {"CreatedDate", dateTimeText(created)},
                                   {"LastModifiedDate", dateTimeText(created + 60 * 24 * (1 + random.below(200)))}});

    const int contacts = 1 + i % 5;
    // firstContactSerial is the serial the account's first contact is about to take, so the later
    // contacts can point ReportsToId at it.
    const int firstContactSerial = contactSerial + 1;
    for (int c = 0; c < contacts; ++c) {
      const char* first = random.pick(kFirstNames);
      const char* last = random.pick(kLastNames);
      // Contacts follow their account by 30 minutes, plus 11 minutes for each contact before them.
      const qint64 contactCreated = created + 30 + c * 11;
      contact.records.push_back(
          Json{{"Id", str(demoRecordId(contact.keyPrefix, ++contactSerial))},
               {"AccountId", str(accountId)},
               {"FirstName", first},
               {"LastName", last},
               {"Name", std::string(first) + " " + last},
               {"Title", random.chance(10) ? Json(nullptr) : Json(random.pick(kTitles))},
               {"Email", slug(QString::fromLatin1(first)) + "." + slug(QString::fromLatin1(last)) + "@" + domain +
                             ".example.com"},
               {"Phone", "(555) " + std::to_string(200 + i % 700) + "-" + std::to_string(1000 + random.below(9000))},
               {"MobilePhone", mobilePhone(random)},
               {"Birthdate", random.chance(50) ? Json(nullptr) : Json(dateText(-365 * 25 - random.below(365 * 30)))},
               {"LeadSource", random.chance(20) ? Json(nullptr) : Json(random.pick(kLeadSources))},
               {"HasOptedOutOfEmail", random.chance(12)},
               {"MailingCity", city},
               {"Description", nullptr},
               {"OwnerId", ownerId},
               // The account's first contact is the one the others report to.
               {"ReportsToId", c == 0 ? Json(nullptr) : Json(str(demoRecordId(contact.keyPrefix, firstContactSerial)))},
               {"WhoId", nullptr},
               {"CreatedDate", dateTimeText(contactCreated)},
               {"LastModifiedDate", dateTimeText(contactCreated + 60 * (1 + random.below(2000)))}});
    }

    const int opportunities = 5 + i % 7;
    for (int o = 0; o < opportunities; ++o) {
      // The stage fixes StageName, Probability, IsClosed and IsWon together, and NextStep is
      // always null on a closed stage.
      const Stage& stage = random.pick(kStages);
      Json amount = random.chance(8) ? Json(nullptr) : Json(double(5 + random.below(400)) * 1250.0);
      // ExpectedRevenue is the amount times the probability. An amount of (5 + 3) * 1250 = 10000
      // at Negotiation/Review, 80, gives 8000; it is null when the amount is null.
      Json expected = amount.is_null() ? Json(nullptr) : Json(amount.get<double>() * stage.probability / 100.0);
      const qint64 opportunityCreated = created + 45 + o * 13;
      // Opportunity names are the account's two-word stem, a dash and a drawn product; the
      // currency and owner are the account's.
      opportunity.records.push_back(Json{
          {"Id", str(demoRecordId(opportunity.keyPrefix, ++opportunitySerial))},
          {"AccountId", str(accountId)},
          {"Name", str(name.section(u' ', 0, 1)) + " - " + random.pick(kProducts)},
          {"StageName", stage.name},
          {"Amount", amount},
          {"Probability", stage.probability},
          {"ExpectedRevenue", expected},
          {"TotalOpportunityQuantity", random.chance(30) ? Json(nullptr) : Json(double(1 + random.below(500)))},
          {"CloseDate", dateText(30 + random.below(1000))},
          {"IsClosed", stage.closed},
          {"IsWon", stage.won},
          {"Type", random.pick(kOpportunityTypes)},
          {"LeadSource", random.chance(25) ? Json(nullptr) : Json(random.pick(kLeadSources))},
          {"NextStep", stage.closed || random.chance(30) ? Json(nullptr) : Json(random.pick(kNextSteps))},
          {"Description", nullptr},
          {"CurrencyIsoCode", currencyCode},
          {"OwnerId", ownerId},
          {"CreatedDate", dateTimeText(opportunityCreated)},
          {"LastModifiedDate", dateTimeText(opportunityCreated + 60 * (1 + random.below(5000)))}});
    }
  }

  // Apex class, trigger and warehouse records take no draws.
  constexpr std::array kClasses = {"AccountService", "ContactSelector", "OpportunityTriggerHandler",
                                   "DiscountCalculator", "InvoiceBatch", "LeadScoring",
                                   "DemoDataController", "HttpCalloutMock"};
  for (int i = 0; i < int(kClasses.size()); ++i) {
    const std::string body = std::string("public with sharing class ") + kClasses[i] +
                             " {\n    public static Integer version() {\n        return " + std::to_string(i + 1) +
                             ";\n    }\n}\n";
    // The first five classes report API 60.0 and the rest 58.0; only the fifth is invalid, and
    // LengthWithoutComments is the body's byte count.
    apexClass.records.push_back(Json{{"Id", str(demoRecordId(apexClass.keyPrefix, i + 1))},
                                     {"Name", kClasses[i]},
                                     {"NamespacePrefix", nullptr},
                                     {"ApiVersion", i < 5 ? 60.0 : 58.0},
                                     {"Status", "Active"},
                                     {"IsValid", i != 4},
                                     {"LengthWithoutComments", int(body.size())},
                                     {"Body", body},
                                     {"CreatedDate", dateTimeText(i * 1440)},
                                     {"LastModifiedDate", dateTimeText(i * 1440 + 600)}});
  }
  constexpr std::array kTriggers = {std::pair{"OpportunityTrigger", "Opportunity"},
                                    std::pair{"AccountTrigger", "Account"}};
  for (int i = 0; i < int(kTriggers.size()); ++i)
    apexTrigger.records.push_back(
        Json{{"Id", str(demoRecordId(apexTrigger.keyPrefix, i + 1))},
             {"Name", kTriggers[i].first},
             {"TableEnumOrId", kTriggers[i].second},
             {"ApiVersion", 60.0},
             {"Status", "Active"},
             {"IsValid", true},
             {"Body", std::string("trigger ") + kTriggers[i].first + " on " + kTriggers[i].second +
                          " (before insert, before update) {\n}\n"},
             {"CreatedDate", dateTimeText(i * 1440 + 300)}});

  // Each warehouse takes city (i * 5) % 16, visiting 0, 5, 10, 15, 4 and so on; 5 and 16 share no
  // factor, so all twelve cities differ.
  constexpr int kWarehouses = 12;
  for (int i = 0; i < kWarehouses; ++i) {
    const auto& [city, country] = kCities[(i * 5) % kCities.size()];
    const std::string street = std::to_string(100 + i * 17) + " Dock Road";
    const std::string postalCode = std::to_string(10000 + i * 731);
    // ERP_Id__c is null for warehouses 3, 7 and 11, so upserts keyed on it never match those
    // three. ShippingAddress repeats the flat Shipping fields as one compound value.
    warehouse.records.push_back(Json{{"Id", str(demoRecordId(warehouse.keyPrefix, i + 1))},
                                     {"Name", std::string(city) + " Warehouse"},
                                     {"Warehouse_Code__c", "WH-" + std::to_string(101 + i)},
                                     {"ERP_Id__c", i % 4 == 3 ? Json(nullptr) : Json("ERP-" + std::to_string(9001 + i))},
                                     {"ShippingAddress",
                                      {{"city", city},
                                       {"country", country},
                                       {"geocodeAccuracy", nullptr},
                                       {"latitude", nullptr},
                                       {"longitude", nullptr},
                                       {"postalCode", postalCode},
                                       {"state", nullptr},
                                       {"street", street}}},
                                     {"ShippingStreet", street},
                                     {"ShippingCity", city},
                                     {"ShippingState", nullptr},
                                     {"ShippingPostalCode", postalCode},
                                     {"ShippingCountry", country},
                                     {"Capacity__c", double(500 + 250 * (i % 6))},
                                     {"Active__c", i % 5 != 4},
                                     {"CreatedDate", dateTimeText(i * 1440 + 120)}});
  }

  // The push order fixes the order of _objects, which the index positions refer to.
  for (DemoObject* o :
       {&account, &contact, &opportunity, &user, &organization, &currency, &apexClass, &apexTrigger, &warehouse})
    _objects.push_back(std::move(*o));
  // Permission set objects are added after the built-in ones, and _reindex runs last so that their
  // records are indexed too.
  addPermissionSetObjects(_objects, variant);
  _reindex();
}

// Maps the first 15 characters of each record's Id to its object and record positions. Every
// record must carry a string Id, and any change that shifts records leaves stale positions until
// this runs again.
void DemoDataSet::_reindex() {
  _byId.clear();
  for (int o = 0; o < int(_objects.size()); ++o)
    for (int r = 0; r < int(_objects[o].records.size()); ++r)
      _byId.insert(qs(_objects[o].records[r]["Id"].get<std::string>()).left(15), {o, r});
}

// Returns the first object whose name matches ignoring case, or null when none does.
DemoObject* DemoDataSet::object(const QString& name) {
  for (auto& o : _objects)
    if (o.name.compare(name, Qt::CaseInsensitive) == 0) return &o;
  return nullptr;
}

// The const overload reuses the mutable search and hands back a const pointer.
const DemoObject* DemoDataSet::object(const QString& name) const {
  return const_cast<DemoDataSet*>(this)->object(name);
}

// Accepts only 15- or 18-character ids and looks up their first 15 characters, so both forms of an
// id find the same record. Matching is case-sensitive, and an empty Found comes back when nothing
// matches.
DemoDataSet::Found DemoDataSet::find(const QString& id) const {
  if (id.size() != 15 && id.size() != 18) return {};
  const auto it = _byId.constFind(id.left(15));
  if (it == _byId.constEnd()) return {};
  const DemoObject& o = _objects[it->first];
  return {&o, &o.records[it->second]};
}

// Deletes a record only if the id belongs to the named object. It then deletes the records of each
// child relationship that point at it, one level deep, and rebuilds the index; removing an
// account, for example, removes its contacts and opportunities. Returns false and changes nothing
// for an unknown id or one of another object.
bool DemoDataSet::remove(const QString& objectName, const QString& id) {
  const Found found = find(id);
  DemoObject* target = object(objectName);
  if (!found.record || found.object != target) return false;
  // Children are matched by equality with the record's full stored Id, not its 15-character form.
  const std::string fullId = (*found.record)["Id"].get<std::string>();
  for (const auto& child : target->children) {
    DemoObject* children = object(child.childObject);
    const std::string key = ss(child.field);
    // Only string references are compared, so children whose field is null stay.
    std::erase_if(children->records, [&](const Json& r) { return r[key].is_string() && r[key] == fullId; });
  }
  std::erase_if(target->records, [&](const Json& r) { return r["Id"] == fullId; });
  // Records have shifted, so _byId must be rebuilt before the next find.
  _reindex();
  return true;
}

}  // namespace tavrel::demo
