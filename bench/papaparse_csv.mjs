// Side-by-side run of the csv_intake benchmark against papaparse, like for
// like: the same file read, decoded and parsed into rows that are kept.
//
//   node bench/papaparse_csv.mjs [build-dir] [rows] [pairs]    (default: ./build, 1000000, 3)
//
// Ours is csv_intake_bench (read, strict UTF-8 decode, parse, rows); the peer
// is papaparse reading the file as UTF-8 text and parsing all of it into an
// array of rows of cells, which it keeps, as ours keeps its rows. Each side
// runs in a fresh process, in turns, `pairs` times; a process runs the work
// twice, so that the first ("cold") pass gets fresh memory from the system
// and the second ("warm") reuses what the first freed. Printed: each run,
// the minimum, median and maximum of each side, the ratios of the medians
// (ours / papaparse: below 1 means ours is quicker) and the load. All
// figures are the time to the result; no UI is involved.
//
// The file is written once by csv_intake_bench --generate into
// <build-dir>/bench-data; papaparse is installed with npm into
// <build-dir>/bench-node on first use.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const load = () => `load ${loadavg().map((n) => n.toFixed(2)).join(' ')} on ${cpus().length} cores`;

async function loadPapaparse(nodeDir) {
  const requireFromNodeDir = createRequire(join(nodeDir, 'package.json'));
  const papaModule = await import(pathToFileURL(requireFromNodeDir.resolve('papaparse')).href);
  return papaModule.default ?? papaModule;
}

function peakMiB() {
  const line = readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
  return line ? Number(line.split(/\s+/)[1]) / 1024 : -1;
}

// The peer's side, in a process of its own: node papaparse_csv.mjs --papaparse <node-dir> <file>
if (process.argv[2] === '--papaparse') {
  const Papa = await loadPapaparse(process.argv[3]);
  const file = process.argv[4];
  const figures = {};
  for (const pass of ['cold', 'warm']) {
    const started = process.hrtime.bigint();
    const text = readFileSync(file, 'utf8');
    const parsed = Papa.parse(text, { skipEmptyLines: true });
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    figures[`${pass}_intake_ms`] = ms.toFixed(1);
    figures[`${pass}_rows`] = parsed.data.length - 1;  // without the header, as ours counts
    figures[`${pass}_peak_mib`] = peakMiB().toFixed(1);
  }
  for (const [k, v] of Object.entries(figures)) console.log(`${k}=${v}`);
  process.exit(0);
}

const buildDir = resolve(process.argv[2] ?? 'build');
const rowCount = process.argv[3] ?? '1000000';
const pairs = Math.max(3, Number(process.argv[4] ?? 3));
const benchExe = join(buildDir, 'bench', 'csv_intake_bench');
if (!existsSync(benchExe)) {
  console.error(`no ${benchExe}: build the project first`);
  process.exit(1);
}

const dataDir = join(buildDir, 'bench-data');
const file = join(dataDir, `import_${rowCount}.csv`);
if (!existsSync(file)) {
  mkdirSync(dataDir, { recursive: true });
  execFileSync(benchExe, ['--generate', file, rowCount], { stdio: 'inherit' });
}

const nodeDir = join(buildDir, 'bench-node');
if (!existsSync(join(nodeDir, 'node_modules', 'papaparse'))) {
  mkdirSync(nodeDir, { recursive: true });
  execFileSync('npm', ['install', '--prefix', nodeDir, '--no-audit', '--no-fund', 'papaparse@5'], { stdio: 'inherit' });
}
const papaVersion = JSON.parse(readFileSync(join(nodeDir, 'node_modules', 'papaparse', 'package.json'), 'utf8')).version;

function figuresOf(stdout) {
  return Object.fromEntries(stdout.trim().split('\n').filter((l) => l.includes('=')).map((l) => l.split('=')));
}

function run(exe, args) {
  const out = spawnSync(exe, args, { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (out.status !== 0) {
    process.stderr.write(out.stderr);
    process.exit(1);
  }
  return figuresOf(out.stdout);
}

console.log(`csv intake of ${(statSync(file).size / 1048576).toFixed(1)} MiB (${rowCount} rows): ours against ` +
  `papaparse ${papaVersion} keeping its rows, ${pairs} pairs in turns; time to the rows, in ms`);
console.log(`before: ${load()}`);
const ours = { cold: [], warm: [] };
const papa = { cold: [], warm: [] };
let oursPeak = 0;
let papaPeak = 0;
for (let pair = 1; pair <= pairs; pair += 1) {
  const o = run(benchExe, [file]);
  const p = run(process.execPath, [fileURLToPath(import.meta.url), '--papaparse', nodeDir, file]);
  if (o.cold_rows !== p.cold_rows) {
    console.error(`the sides read different rows: ours ${o.cold_rows}, papaparse ${p.cold_rows}`);
    process.exit(1);
  }
  for (const pass of ['cold', 'warm']) {
    ours[pass].push(Number(o[`${pass}_intake_ms`]));
    papa[pass].push(Number(p[`${pass}_intake_ms`]));
  }
  oursPeak = Math.max(oursPeak, Number(o.cold_peak_after_intake_mib));
  papaPeak = Math.max(papaPeak, Number(p.cold_peak_mib));
  console.log(`  pair ${pair}: ours cold ${o.cold_intake_ms} warm ${o.warm_intake_ms}; ` +
    `papaparse cold ${p.cold_intake_ms} warm ${p.warm_intake_ms} (${p.cold_rows} rows each)`);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const line = (xs) => `min ${Math.min(...xs).toFixed(1)}  median ${median(xs).toFixed(1)}  max ${Math.max(...xs).toFixed(1)}`;
for (const pass of ['cold', 'warm']) {
  console.log(`${pass}: ours      ${line(ours[pass])}`);
  console.log(`${pass}: papaparse ${line(papa[pass])}`);
  console.log(`${pass}: ratio of the medians ours / papaparse ${(median(ours[pass]) / median(papa[pass])).toFixed(2)}`);
}
console.log(`peak resident memory after the first intake: ours ${oursPeak.toFixed(1)} MiB, papaparse ${papaPeak.toFixed(1)} MiB`);
console.log(`after: ${load()}`);
