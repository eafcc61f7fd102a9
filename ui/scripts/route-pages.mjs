// The program serves each route from a page of its own name ("/welcome" → "welcome.html"),
// all the same single-page shell. The static build writes that shell once as index.html;
// copy it under the six route names and drop index.html, so that "/" is not a page.
import { copyFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

const out = process.env.VELK_UI_OUT ?? 'build';
const shell = join(out, 'index.html');
for (const route of ['welcome', 'login', 'home', 'window', 'settings', 'updater'])
  copyFileSync(shell, join(out, `${route}.html`));
rmSync(shell);
