// The keyboard way to press a control: Enter or Space runs its action, and the key goes
// no further (with `contained`, not even to the element around it).

export function pressWithKeys(action: () => void, contained = false): (event: KeyboardEvent) => void {
  return (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    if (contained) event.stopPropagation();
    action();
  };
}
