// The jsforce twin of bench/query_flatten: one run of the same job with
// jsforce against the fake org that query_flatten_bench serves. The bench
// starts it itself, several times, alternating with its own runs:
//
//   node bench/jsforce_query.mjs <base-url> <queryMore|autoFetch> <build-dir>
//
// "queryMore" follows nextRecordsUrl page by page; "autoFetch" is what jsforce
// users write: query() with autoFetch and maxFetch. Both flatten the records
// and collect the columns as ours does, time the span from the first request
// to the last row ready, and print one line "RESULT {json}". jsforce is
// installed with npm into <build-dir>/bench-node on first use.
import { loadJsforce } from './bench_node.mjs';

const [baseUrl, mode, buildDir] = process.argv.slice(2);
if (!baseUrl || !['queryMore', 'autoFetch'].includes(mode) || !buildDir) {
  console.error('usage: node jsforce_query.mjs <base-url> <queryMore|autoFetch> <build-dir>');
  process.exit(2);
}
const jsforce = await loadJsforce(buildDir);

const isSubquery = (v) => v !== null && typeof v === 'object' && !Array.isArray(v) &&
  'totalSize' in v && 'done' in v && Array.isArray(v.records);

function flattenInto(record, prefix, out) {
  for (const [key, value] of Object.entries(record)) {
    if (key === 'attributes') continue;
    const path = prefix ? `${prefix}.${key}` : key;
    if (value !== null && typeof value === 'object' && !Array.isArray(value) && !isSubquery(value)) {
      flattenInto(value, path, out);
    } else {
      out.set(path, value);
    }
  }
}

function flatten(record) {
  const row = new Map();
  const a = record.attributes;
  if (a && typeof a === 'object') {
    if (a.type != null && String(a.type).trim()) row.set('__sfType', String(a.type));
    if (a.url != null && String(a.url).trim()) row.set('__sfUrl', String(a.url));
  }
  flattenInto(record, '', row);
  return row;
}

const soql = 'SELECT Id, Name, StageName, Amount, CloseDate, Probability, IsClosed, IsWon, Type, LeadSource, ' +
  'ForecastCategory, NextStep, Description, CreatedDate, LastModifiedDate, ExpectedRevenue, ' +
  'TotalOpportunityQuantity, HasOpenActivity, FiscalYear, FiscalQuarter, Account.Name, ' +
  '(SELECT Id, Quantity FROM OpportunityLineItems) FROM Opportunity';

const conn = new jsforce.Connection({ instanceUrl: baseUrl, accessToken: 'bench', version: '60.0' });
const rows = [];
const columns = [];
const seen = new Set();
const rawPages = [];  // kept, as ours keeps them for its raw JSON view
const addRecords = (records) => {
  for (const record of records) {
    const row = flatten(record);
    for (const key of row.keys()) {
      if (key === 'attributes' || key.startsWith('__') || seen.has(key)) continue;
      seen.add(key);
      columns.push(key);
    }
    rows.push(row);
  }
};

const started = process.hrtime.bigint();
let pages = 0;
if (mode === 'queryMore') {
  let result = await conn.query(soql, { autoFetch: false });
  for (;;) {
    rawPages.push(result);
    addRecords(result.records);
    pages += 1;
    if (result.done || !result.nextRecordsUrl) break;
    result = await conn.queryMore(result.nextRecordsUrl);
  }
} else {
  const result = await conn.query(soql, { autoFetch: true, maxFetch: 1000000 });
  rawPages.push(result);
  addRecords(result.records);
  pages = 1;
}
const ms = Number(process.hrtime.bigint() - started) / 1e6;
const peakKb = process.resourceUsage().maxRSS;
console.log('RESULT ' + JSON.stringify({ mode, ms, peakKb, rows: rows.length, columns: columns.length,
                                         version: jsforce.VERSION ?? '' }));
