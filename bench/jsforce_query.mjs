// Side-by-side run of the query_flatten benchmark: ours, then the same job
// with jsforce against the same fake org (served by query_flatten_bench --serve).
//
//   node bench/jsforce_query.mjs [build-dir]      (default: ./build)
//
// jsforce is installed with npm into <build-dir>/bench-node on first use.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { loadJsforce, startFakeOrg } from './bench_node.mjs';

const buildDir = resolve(process.argv[2] ?? 'build');
const benchExe = join(buildDir, 'bench', 'query_flatten_bench');
if (!existsSync(benchExe)) {
  console.error(`no ${benchExe}: build the project first`);
  process.exit(1);
}

const jsforce = await loadJsforce(buildDir);

// Ours first, in its own process.
const ours = spawnSync(benchExe, [], { encoding: 'utf8' });
process.stdout.write(ours.stdout);
if (ours.status !== 0) process.stderr.write(ours.stderr);

// The same fake org for jsforce.
const { server, baseUrl } = await startFakeOrg(benchExe);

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

const baselineKb = process.resourceUsage().maxRSS;
const conn = new jsforce.Connection({ instanceUrl: baseUrl, accessToken: 'bench', version: '60.0' });
const started = process.hrtime.bigint();
const rows = [];
const columns = [];
const seen = new Set();
const rawPages = [];
const apply = (result) => {
  rawPages.push(result);
  for (const record of result.records) {
    const row = flatten(record);
    for (const key of row.keys()) {
      if (key === 'attributes' || key.startsWith('__') || seen.has(key)) continue;
      seen.add(key);
      columns.push(key);
    }
    rows.push(row);
  }
};
let pages = 1;
let result = await conn.query(soql, { autoFetch: false });
apply(result);
while (!result.done && result.nextRecordsUrl) {
  result = await conn.queryMore(result.nextRecordsUrl);
  apply(result);
  pages += 1;
}
const ms = Number(process.hrtime.bigint() - started) / 1e6;
const peakKb = process.resourceUsage().maxRSS;
server.stdin.end();

console.log(`jsforce ${jsforce.VERSION ?? ''} query: ${rows.length} rows, ${columns.length} columns, ${pages} pages`);
console.log(`  wall time (fetch+flatten+columns): ${Math.round(ms)} ms`);
console.log(`  peak RSS: ${(peakKb / 1024).toFixed(1)} MB (before the fetch: ${(baselineKb / 1024).toFixed(1)} MB)`);
console.log(`  columns: ${columns.join(',')}`);
