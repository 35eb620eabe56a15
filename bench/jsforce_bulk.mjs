// Side-by-side run of the bulk_upsert benchmark: ours (bulk_upsert_bench),
// then the same upsert of the same file with jsforce's Bulk API 2.0 client
// against the same fake org (served by bulk_upsert_bench --serve).
//
//   node bench/jsforce_bulk.mjs [build-dir]      (default: ./build)
//
// jsforce is installed with npm into <build-dir>/bench-node on first use; the
// 100 MB and 110 MB files are generated into <build-dir>/bench-data.
import { execFileSync, spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { loadJsforce, startFakeOrg } from './bench_node.mjs';

const buildDir = resolve(process.argv[2] ?? 'build');
const benchExe = join(buildDir, 'bench', 'bulk_upsert_bench');
if (!existsSync(benchExe)) {
  console.error(`no ${benchExe}: build the project first`);
  process.exit(1);
}

const jsforce = await loadJsforce(buildDir);

const dataDir = join(buildDir, 'bench-data');
mkdirSync(dataDir, { recursive: true });
const file = join(dataDir, 'bulk_upsert_100mb.csv');
const oversize = join(dataDir, 'bulk_upsert_110mb.csv');
if (!existsSync(file)) execFileSync(benchExe, ['--generate', file, '100000000'], { stdio: 'inherit' });
if (!existsSync(oversize)) execFileSync(benchExe, ['--generate', oversize, '110000000'], { stdio: 'inherit' });

const pollMs = 50;
const fmt = (n) => n.toFixed(2);
console.log(`load average before: ${loadavg().map(fmt).join(' ')}`);

// Ours first, in its own process.
const ours = spawnSync(benchExe, [file, '--oversize', oversize, '--poll-ms', String(pollMs)], { encoding: 'utf8' });
process.stdout.write(ours.stdout);
if (ours.status !== 0) {
  process.stderr.write(ours.stderr);
  process.exit(1);
}
const oursTotal = Number(ours.stdout.match(/intake_to_results_ms=([\d.]+)/)?.[1]);

// The same fake org for jsforce.
const { server, baseUrl } = await startFakeOrg(benchExe);

const conn = new jsforce.Connection({ instanceUrl: baseUrl, accessToken: 'bench', version: '60.0' });
const baselineKb = process.resourceUsage().maxRSS;
const started = process.hrtime.bigint();
const results = await conn.bulk2.loadAndWaitForResults({
  object: 'Contact',
  operation: 'upsert',
  externalIdFieldName: 'Email',
  lineEnding: 'CRLF',
  input: createReadStream(file),
  pollInterval: pollMs,
  pollTimeout: 600000,
});
const ms = Number(process.hrtime.bigint() - started) / 1e6;
const peakKb = process.resourceUsage().maxRSS;
const stats = await (await fetch(`${baseUrl}/bench/stats`)).json();
server.stdin.end();

const polls = stats.requests - 6;  // create, upload, close and three downloads
console.log(`jsforce ${jsforce.VERSION ?? ''} bulk2 upsert: ${results.successfulResults.length} successful, ` +
  `${results.failedResults.length} failed, ${results.unprocessedRecords.length} unprocessed`);
console.log(`  wall time (read+upload+close+polls+results): ${Math.round(ms)} ms (${polls} polls, ${pollMs} ms apart)`);
console.log(`  uploaded bytes: ${stats.lastUploadSize}`);
console.log(`  peak RSS: ${(peakKb / 1024).toFixed(1)} MB (before the job: ${(baselineKb / 1024).toFixed(1)} MB)`);
const jsforcePauses = Math.max(polls - 1, 0) * pollMs;
console.log(`ratio ours/jsforce: ${(oursTotal / ms).toFixed(2)} ` +
  `(jsforce without its ${jsforcePauses} ms of pauses: ${(oursTotal / (ms - jsforcePauses)).toFixed(2)})`);
console.log(`load average after: ${loadavg().map(fmt).join(' ')}`);
