import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VelkDialog } from './index.js';
import { inner, mount, record, settle } from './test-helpers.js';

interface AnimationCall {
  part: string;
  keyframes: Keyframe[];
  options: KeyframeAnimationOptions;
}

// happy-dom's animations run on real timers; this stand-in ends each animation after its delay
// and duration on the (fake) timers and records what was asked for.
function fakeAnimations(): AnimationCall[] {
  const calls: AnimationCall[] = [];
  vi.spyOn(Element.prototype, 'animate').mockImplementation(function (
    this: Element,
    keyframes: Keyframe[] | PropertyIndexedKeyframes | null,
    options?: number | KeyframeAnimationOptions
  ) {
    const timing = options as KeyframeAnimationOptions;
    calls.push({ part: this.getAttribute('part') ?? '', keyframes: keyframes as Keyframe[], options: timing });
    const finished = new Promise<Animation>((resolve) => {
      setTimeout(() => resolve(animation), (timing.delay ?? 0) + Number(timing.duration));
    });
    const animation = { finished } as unknown as Animation;
    return animation;
  });
  return calls;
}

// Lets the dialog's frame wait and its animations run to their end.
async function runAnimations(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await vi.advanceTimersByTimeAsync(400);
    await settle();
  }
}

describe('velk-dialog', () => {
  let animations: AnimationCall[];
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    animations = fakeAnimations();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('renders nothing while closed', async () => {
    const dialog = await mount<VelkDialog>('<velk-dialog primary-title="Error"><p>body</p></velk-dialog>');
    expect(dialog.shadowRoot!.children).toHaveLength(0);
  });

  it('shows overlay, panel, titles, body and footer while open', async () => {
    const dialog = await mount<VelkDialog>(
      '<velk-dialog open primary-title="Export failed" secondary-title="Details"><p>body</p>' +
        '<velk-button slot="footer" label="close"></velk-button></velk-dialog>'
    );
    const panel = inner(dialog, '[part="panel"]');
    expect(panel.localName).toBe('dialog');
    expect(panel.getAttribute('role')).toBe('dialog');
    expect(panel.getAttribute('aria-modal')).toBe('true');
    expect(inner(dialog, '[part="overlay"]')).toBeTruthy();
    expect(inner(dialog, '.primary-title').textContent).toBe('Export failed');
    expect(inner(dialog, '.secondary-title').textContent).toBe('Details');
    expect(inner(dialog, '.titles').hidden).toBe(false);
    expect(inner<HTMLSlotElement>(dialog, 'slot[name="footer"]').assignedElements()).toHaveLength(1);
    const close = inner(dialog, '.close-button');
    expect(close.getAttribute('variant')).toBe('minimal');
    expect(close.querySelector('velk-icon')!.getAttribute('icon')).toBe('CloseOutlined');
  });

  it('hides the titles block when both titles are empty', async () => {
    const dialog = await mount<VelkDialog>('<velk-dialog open></velk-dialog>');
    expect(inner(dialog, '.titles').hidden).toBe(true);
    expect(inner(dialog, '.close-button')).toBeTruthy();
  });

  it('show() fades in overlay and panel, then dispatches dialog-open', async () => {
    const dialog = await mount<VelkDialog>('<velk-dialog></velk-dialog>');
    const events = record(document, 'dialog-open', 'dialog-close');
    void dialog.show();
    await settle();
    expect(dialog.open).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    expect(animations.map(({ part, keyframes, options }) => [part, keyframes, options.duration, options.delay ?? 0, options.easing])).toEqual([
      ['overlay', [{ opacity: 0 }, { opacity: 1 }], 300, 0, 'cubic-bezier(0.33, 1, 0.68, 1)'],
      ['panel', [{ opacity: 0, scale: '0.8' }, { opacity: 1, scale: '1' }], 300, 100, 'cubic-bezier(0.33, 1, 0.68, 1)']
    ]);
    // The animations began on the next frame (16 ms); the panel's ends 400 ms later.
    await vi.advanceTimersByTimeAsync(390);
    expect(events).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    expect(events.map((e) => e.type)).toEqual(['dialog-open']);
  });

  it('hide() fades out panel, then overlay, and only then closes', async () => {
    const dialog = await mount<VelkDialog>('<velk-dialog open></velk-dialog>');
    const events = record(dialog, 'dialog-close');
    void dialog.hide();
    await vi.advanceTimersByTimeAsync(0);
    expect(animations.map(({ part, keyframes, options }) => [part, keyframes, options.duration, options.delay ?? 0, options.easing])).toEqual([
      ['panel', [{ opacity: 1, scale: '1' }, { opacity: 0, scale: '0.8' }], 200, 0, 'cubic-bezier(0.32, 0, 0.67, 0)'],
      ['overlay', [{ opacity: 1 }, { opacity: 0 }], 200, 100, 'cubic-bezier(0.32, 0, 0.67, 0)']
    ]);
    await vi.advanceTimersByTimeAsync(290);
    expect([dialog.open, events.length]).toEqual([true, 0]);
    await vi.advanceTimersByTimeAsync(20);
    await settle();
    expect([dialog.open, events.length]).toEqual([false, 1]);
  });

  it.each([
    ['the close button', (dialog: VelkDialog) => inner(inner(dialog, '.close-button'), 'button').click()],
    ['a click on the overlay', (dialog: VelkDialog) => inner(dialog, '.overlay').click()]
  ])('closes with the animation on %s, once, and can open again', async (_how, close) => {
    const dialog = await mount<VelkDialog>('<velk-dialog open></velk-dialog>');
    const events = record(document.body, 'dialog-close');
    close(dialog);
    close(dialog);
    await settle();
    expect(dialog.open).toBe(true);
    await runAnimations();
    expect(dialog.open).toBe(false);
    expect(events).toHaveLength(1);

    dialog.open = true;
    await settle();
    expect(inner(dialog, '.panel')).toBeTruthy();
  });

  it('stays open on an overlay click while closeOnOverlayClick is false', async () => {
    const dialog = await mount<VelkDialog>('<velk-dialog open></velk-dialog>');
    dialog.closeOnOverlayClick = false;
    await settle();
    inner(dialog, '.overlay').click();
    await runAnimations();
    expect(dialog.open).toBe(true);
  });

  it.each([
    [null, true],
    ['', true],
    ['true', true],
    ['false', false]
  ])('maps close-on-overlay-click=%j to %s', async (attribute, expected) => {
    const markup =
      attribute === null ? '<velk-dialog></velk-dialog>' : `<velk-dialog close-on-overlay-click="${attribute}"></velk-dialog>`;
    const dialog = await mount<VelkDialog>(markup);
    expect(dialog.closeOnOverlayClick).toBe(expected);
  });

  it('closes at once and silently when the page sets open to false, even mid-animation', async () => {
    const dialog = await mount<VelkDialog>('<velk-dialog open></velk-dialog>');
    const events = record(dialog, 'dialog-close');
    void dialog.hide();
    await settle();
    dialog.open = false;
    await settle();
    expect(dialog.shadowRoot!.querySelector('.panel')).toBeNull();
    await runAnimations();
    expect(events).toEqual([]);
  });

  it('hide() does nothing while the dialog is closed', async () => {
    const dialog = await mount<VelkDialog>('<velk-dialog></velk-dialog>');
    const events = record(dialog, 'dialog-close');
    await dialog.hide();
    await runAnimations();
    expect(events).toEqual([]);
  });

  it('maps the title attributes to properties', async () => {
    const dialog = await mount<VelkDialog>('<velk-dialog primary-title="A" secondary-title="B"></velk-dialog>');
    expect([dialog.primaryTitle, dialog.secondaryTitle]).toEqual(['A', 'B']);
  });
});
