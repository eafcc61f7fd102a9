import { describe, expect, it } from 'vitest';

// The home page's components and the title bars show state and hand on the user's
// actions; the native side is reached through the stores and the home controller.
const sources = import.meta.glob<string>(
  ['./*.svelte', '../components/Titlebar*.svelte', '../components/WindowButtons.svelte'],
  { query: '?raw', import: 'default', eager: true }
);

describe('presentational components', () => {
  it('are all found', () => {
    expect(Object.keys(sources)).toEqual(
      expect.arrayContaining(['./MainTitlebar.svelte', './TabContainer.svelte', '../components/TitlebarSimple.svelte'])
    );
  });

  it.each(Object.entries(sources))('%s reaches the native side through no bridge import', (_name, source) => {
    expect(source).not.toMatch(/from '\$lib\/bridge/);
  });
});
