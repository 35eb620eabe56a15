// Side-by-side run of the bulk_upsert benchmark against jsforce's Bulk API
// 2.0 client, like for like, against the same fake org (served by
// bulk_upsert_bench --serve, a fresh one for each run).
//
//   node bench/jsforce_bulk.mjs [build-dir] [pairs]      (default: ./build, 3)
//
// The span compared is the job, from the press of Run import until its
// results are in hand: ours builds the payload from the rows it read,
// creates the job, uploads, closes, polls, downloads the three result files
// and parses the first 2,000 rows of each that it shows (the Results card);
// jsforce creates the job, streams the file up, closes, polls, downloads the
// three result files as text and parses the first 2,000 rows of the
// successful ones with the CSV parser it uses itself. So both sides parse
// the same number of result rows. The poll pauses are left out of ours and
// estimated out of jsforce's. Our intake of the file (read, decode, parse;
// jsforce uploads the file as it is) is printed apart. Each side runs in a
// fresh process, in turns, `pairs` times; printed are each run, the minimum,
// median and maximum, the ratio of the medians (ours / jsforce: below 1 means
// ours is quicker) and the load. All figures are times to the result; the UI
// blocks of our run are in its own lines (longest_event_loop_gap_ms).
//
// jsforce is installed with npm into <build-dir>/bench-node on first use; the
// 100 MB and 110 MB files are generated into <build-dir>/bench-data.
import { execFileSync, spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadJsforce, startFakeOrg } from './bench_node.mjs';

const kShownRows = 2000;  // what the Results card parses of a result file
const pollMs = 50;
const load = () => `load ${loadavg().map((n) => n.toFixed(2)).join(' ')} on ${cpus().length} cores`;

// The peer's side, in a process of its own: node jsforce_bulk.mjs --jsforce <build-dir> <file>
if (process.argv[2] === '--jsforce') {
  const buildDir = process.argv[3];
  const file = process.argv[4];
  const jsforce = await loadJsforce(buildDir);
  const { parse } = createRequire(join(buildDir, 'bench-node', 'package.json'))('csv-parse/sync');
  const { server, baseUrl } = await startFakeOrg(join(buildDir, 'bench', 'bulk_upsert_bench'));
  const conn = new jsforce.Connection({ instanceUrl: baseUrl, accessToken: 'bench', version: '60.0' });
  const started = process.hrtime.bigint();
  const job = conn.bulk2.createJob({ object: 'Contact', operation: 'upsert', externalIdFieldName: 'Email', lineEnding: 'CRLF' });
  let failure;
  job.on('failed', (e) => { failure = e; });
  await job.open();
  await job.uploadData(createReadStream(file));
  await job.close();
  await job.poll(pollMs, 600000);
  const [successful, failed, unprocessed] = await Promise.all(
    [job.getSuccessfulResults(true), job.getFailedResults(true), job.getUnprocessedRecords(true)]);
  const shown = parse(successful, { columns: true, to: kShownRows });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const stats = await (await fetch(`${baseUrl}/bench/stats`)).json();
  server.stdin.end();
  if (failure) throw failure;
  const polls = stats.requests - 6;  // create, upload, close and three downloads
  console.log(`version=${jsforce.VERSION ?? ''}`);
  console.log(`press_to_results_ms=${ms.toFixed(1)}`);
  console.log(`pauses_ms=${(Math.max(polls - 1, 0) * pollMs).toFixed(0)}`);
  console.log(`polls=${polls}`);
  console.log(`results_rows_parsed=${shown.length}`);
  console.log(`result_bytes=${successful.length + failed.length + unprocessed.length}`);
  console.log(`uploaded_bytes=${stats.lastUploadSize}`);
  console.log(`peak_mib=${(process.resourceUsage().maxRSS / 1024).toFixed(1)}`);
  process.exit(0);
}

const buildDir = resolve(process.argv[2] ?? 'build');
const pairs = Math.max(3, Number(process.argv[3] ?? 3));
const benchExe = join(buildDir, 'bench', 'bulk_upsert_bench');
if (!existsSync(benchExe)) {
  console.error(`no ${benchExe}: build the project first`);
  process.exit(1);
}
await loadJsforce(buildDir);  // installs it once, before anything is timed

const dataDir = join(buildDir, 'bench-data');
mkdirSync(dataDir, { recursive: true });
const file = join(dataDir, 'bulk_upsert_100mb.csv');
const oversize = join(dataDir, 'bulk_upsert_110mb.csv');
if (!existsSync(file)) execFileSync(benchExe, ['--generate', file, '100000000'], { stdio: 'inherit' });
if (!existsSync(oversize)) execFileSync(benchExe, ['--generate', oversize, '110000000'], { stdio: 'inherit' });

function run(exe, args) {
  const out = spawnSync(exe, args, { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (out.status !== 0) {
    process.stdout.write(out.stdout ?? '');
    process.stderr.write(out.stderr ?? '');
    process.exit(1);
  }
  const figures = {};
  for (const line of out.stdout.trim().split('\n')) {
    const at = line.indexOf('=');
    if (at > 0) figures[line.slice(0, at)] = line.slice(at + 1);
  }
  return { figures, text: out.stdout };
}

console.log(`bulk upsert of a 100 MB file, the job from the press of Run import to its results in hand: ours ` +
  `against jsforce, ${pairs} pairs in turns; ${kShownRows} result rows parsed on each side; times in ms`);
console.log(`before: ${load()}`);
const ours = [];
const oursIntake = [];
const peer = [];
const peerWithoutPauses = [];
let peerVersion = '';
for (let pair = 1; pair <= pairs; pair += 1) {
  // The first run of ours also checks that a file over the limit sends nothing.
  const o = run(benchExe, pair === 1 ? [file, '--oversize', oversize, '--poll-ms', String(pollMs)]
    : [file, '--poll-ms', String(pollMs)]);
  if (pair === 1) console.log(o.text.trimEnd().replace(/^/gm, '  ours | '));
  const j = run(process.execPath, [fileURLToPath(import.meta.url), '--jsforce', buildDir, file]).figures;
  peerVersion = j.version;
  const ourRows = Number(o.figures.results_rows_parsed.split(' ')[0]);
  if (ourRows !== Number(j.results_rows_parsed)) {
    console.error(`the sides parsed different result rows: ours ${ourRows}, jsforce ${j.results_rows_parsed}`);
    process.exit(1);
  }
  ours.push(Number(o.figures.press_to_results_ms));
  oursIntake.push(Number(o.figures.intake_ms));
  peer.push(Number(j.press_to_results_ms));
  peerWithoutPauses.push(Number(j.press_to_results_ms) - Number(j.pauses_ms));
  console.log(`  pair ${pair}: ours ${o.figures.press_to_results_ms} (intake before it ${o.figures.intake_ms}, ` +
    `longest UI block ${o.figures.longest_event_loop_gap_ms.split(' ')[0]}); jsforce ${j.press_to_results_ms} ` +
    `(${j.polls} polls, ${j.pauses_ms} of pauses; peak ${j.peak_mib} MiB)`);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const line = (xs) => `min ${Math.min(...xs).toFixed(1)}  median ${median(xs).toFixed(1)}  max ${Math.max(...xs).toFixed(1)}`;
console.log(`ours, job (pauses left out)        ${line(ours)}`);
console.log(`jsforce ${peerVersion}, job             ${line(peer)}`);
console.log(`jsforce, job less its poll pauses  ${line(peerWithoutPauses)}`);
console.log(`ours, intake of the file before it ${line(oursIntake)} (no peer: jsforce uploads the file as it is)`);
console.log(`ratio of the medians ours / jsforce: ${(median(ours) / median(peer)).toFixed(2)} ` +
  `(jsforce less its pauses: ${(median(ours) / median(peerWithoutPauses)).toFixed(2)})`);
console.log(`after: ${load()}`);
