// The jsforce twin of bench/first_run: one query on a fresh connection
// against the fake org that first_run_bench serves. The bench starts it
// itself, alternating with its own runs:
//
//   node bench/jsforce_first_query.mjs <base-url> <soql> <build-dir>
//
// Times the span from the query's start to its records in hand and prints
// one line "RESULT {json}" with the span and its start and end on
// CLOCK_MONOTONIC (process.hrtime), the clock the org's log uses.
import { loadJsforce } from './bench_node.mjs';

const [baseUrl, soql, buildDir] = process.argv.slice(2);
if (!baseUrl || !soql || !buildDir) {
  console.error('usage: node jsforce_first_query.mjs <base-url> <soql> <build-dir>');
  process.exit(2);
}
const jsforce = await loadJsforce(buildDir);
const conn = new jsforce.Connection({ instanceUrl: baseUrl, accessToken: 'bench', version: '60.0' });

const started = process.hrtime.bigint();
const result = await conn.query(soql);
const ended = process.hrtime.bigint();
if (!Array.isArray(result.records) || result.records.length === 0) {
  console.error('jsforce: no records');
  process.exit(1);
}
console.log('RESULT ' + JSON.stringify({ ms: Number(ended - started) / 1e6, startNs: Number(started),
                                         endNs: Number(ended), rows: result.records.length,
                                         version: jsforce.VERSION ?? '' }));
