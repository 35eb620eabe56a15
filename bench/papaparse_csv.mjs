// Side-by-side run of the csv_intake benchmark: ours, then papaparse's
// streaming parser on the same generated file.
//
//   node bench/papaparse_csv.mjs [build-dir] [rows]     (default: ./build, 1000000)
//
// The file is written once by csv_intake_bench --generate into
// <build-dir>/bench-data; papaparse is installed with npm into
// <build-dir>/bench-node on first use.
import { execFileSync, spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const buildDir = resolve(process.argv[2] ?? 'build');
const rowCount = process.argv[3] ?? '1000000';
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
const requireFromNodeDir = createRequire(join(nodeDir, 'package.json'));
const papaModule = await import(pathToFileURL(requireFromNodeDir.resolve('papaparse')).href);
const Papa = papaModule.default ?? papaModule;

// Ours first, in its own process.
const ours = spawnSync(benchExe, [file], { encoding: 'utf8' });
process.stdout.write(ours.stdout);
if (ours.status !== 0) {
  process.stderr.write(ours.stderr);
  process.exit(1);
}
const figures = Object.fromEntries(ours.stdout.trim().split('\n').map((line) => line.split('=')));

function peakMiB() {
  const line = readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
  return line ? Number(line.split(/\s+/)[1]) / 1024 : -1;
}

// papaparse: the file streamed, one array of cells per row; twice, like ours.
function papaparse() {
  return new Promise((done, fail) => {
    let count = 0;
    Papa.parse(createReadStream(file, { encoding: 'utf8' }), {
      step: () => { count += 1; },
      complete: () => done(count),
      error: fail,
    });
  });
}
const times = [];
let rows = 0;
for (let pass = 0; pass < 2; pass += 1) {
  const started = process.hrtime.bigint();
  rows = await papaparse();
  times.push(Number(process.hrtime.bigint() - started) / 1e6);
}

const papaVersion = JSON.parse(readFileSync(join(nodeDir, 'node_modules', 'papaparse', 'package.json'), 'utf8')).version;
console.log(`papaparse_version=${papaVersion}`);
console.log(`papaparse_rows=${rows}`);
console.log(`papaparse_stream_ms=${times.map((t) => t.toFixed(1)).join(' ')}`);
console.log(`papaparse_peak_mib=${peakMiB().toFixed(1)}`);
console.log(`file_bytes=${statSync(file).size}`);
const best = Math.min(...times);
console.log(`cold_intake_to_papaparse=${(Number(figures.cold_intake_ms) / best).toFixed(2)}`);
console.log(`warm_intake_to_papaparse=${(Number(figures.warm_intake_ms) / best).toFixed(2)}`);
