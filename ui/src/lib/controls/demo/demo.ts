// Fills the demo page with every variant of the controls. `?theme=dark` shows the dark theme,
// `?dialog` opens the dialog. To view it, bundle it beside the page and the token sheets:
//   npx esbuild src/lib/controls/demo/demo.ts --bundle --format=esm --outfile=OUT/demo.js \
//     --tsconfig-raw='{"compilerOptions":{"experimentalDecorators":true,"useDefineForClassFields":false}}'
//   cp src/lib/controls/demo/index.html src/lib/controls/tokens/*.css OUT/
import '../index.js';
import { icons } from '../index.js';

const params = new URLSearchParams(location.search);
if (params.get('theme') === 'dark') document.documentElement.setAttribute('theme', 'dark');

const buttons = document.getElementById('buttons')!;
for (const variant of ['default', 'primary', 'minimal', 'secondary']) {
  for (const tone of ['default', 'neutral', 'positive', 'warning', 'negative']) {
    const button = document.createElement('velk-button');
    button.label = variant === 'default' ? tone : `${variant}`;
    button.variant = variant;
    button.tone = tone;
    buttons.append(button);
  }
}

const states = document.getElementById('states')!;
states.insertAdjacentHTML(
  'beforeend',
  `<velk-button label="toggled" state="toggled"></velk-button>
   <velk-button label="busy" state="busy"></velk-button>
   <velk-button variant="primary" label="busy" state="busy"></velk-button>
   <velk-button label="done" state="done"></velk-button>
   <velk-button label="disabled" disabled></velk-button>
   <velk-button label="small" size="small"></velk-button>
   <velk-button label="settings" icon-only><velk-icon slot="icon" icon="SettingsFilled"></velk-icon></velk-button>
   <velk-button label="with icon" count="3"><velk-icon slot="icon" icon="Download"></velk-icon></velk-button>
   <velk-button-group tone="positive">
     <velk-button label="light" state="toggled"><velk-icon slot="icon" icon="CheckOutlined"></velk-icon></velk-button>
     <velk-button label="dark"></velk-button>
     <velk-button label="system"></velk-button>
   </velk-button-group>`
);

const iconRow = document.getElementById('icons')!;
for (const name of Object.keys(icons)) {
  const icon = document.createElement('velk-icon');
  icon.icon = name;
  icon.title = name;
  iconRow.append(icon);
}
for (const size of ['extra-small', 'small', 'medium', 'large']) {
  const icon = document.createElement('velk-icon');
  icon.icon = 'SearchOutlined';
  icon.size = size;
  iconRow.append(icon);
}

if (params.has('dialog')) document.querySelector('velk-dialog')!.open = true;
