// What the paired benchmarks share on the Node side: jsforce, installed with
// npm into <build-dir>/bench-node on first use, and the fake org served by
// one of our benchmark programs with --serve.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export async function loadJsforce(buildDir) {
  const nodeDir = join(buildDir, 'bench-node');
  if (!existsSync(join(nodeDir, 'node_modules', 'jsforce'))) {
    mkdirSync(nodeDir, { recursive: true });
    execFileSync('npm', ['install', '--prefix', nodeDir, '--no-audit', '--no-fund', 'jsforce@3'], { stdio: 'inherit' });
  }
  const requireFromNodeDir = createRequire(join(nodeDir, 'package.json'));
  const jsforceModule = await import(pathToFileURL(requireFromNodeDir.resolve('jsforce')).href);
  return jsforceModule.default ?? jsforceModule;
}

// Starts `benchExe --serve`; gives the process and the org's base URL.
// Ending its standard input stops it.
export async function startFakeOrg(benchExe) {
  const server = spawn(benchExe, ['--serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const baseUrl = await new Promise((resolveUrl, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = text.match(/READY (\S+)/);
      if (m) resolveUrl(m[1]);
    });
    server.on('exit', () => reject(new Error('the fake org exited')));
  });
  return { server, baseUrl };
}
