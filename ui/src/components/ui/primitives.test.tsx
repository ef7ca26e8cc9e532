// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { Badge } from './badge';
import { Card, CardContent } from './card';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './select';

beforeAll(() => {
  // jsdom lacks the pointer capture and scrolling calls the select's list makes.
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

afterEach(cleanup);

describe('Card', () => {
  it('lets the caller override its own classes', () => {
    render(
      <Card data-testid="card" className="rounded-none py-2">
        <CardContent data-testid="content" className="px-2">
          x
        </CardContent>
      </Card>,
    );
    const card = screen.getByTestId('card');
    expect(card.dataset.slot).toBe('card');
    expect(card.className.split(' ')).toEqual(expect.arrayContaining(['rounded-none', 'py-2', 'bg-card']));
    expect(card.className).not.toMatch(/rounded-xl|py-6/);
    const content = screen.getByTestId('content');
    expect(content.dataset.slot).toBe('card-content');
    expect(content.className).toBe('px-2');
  });
});

describe('Badge', () => {
  it('is a span in the default look unless told otherwise', () => {
    render(
      <>
        <Badge>plain</Badge>
        <Badge variant="default">named</Badge>
        <Badge variant="outline">outline</Badge>
      </>,
    );
    const plain = screen.getByText('plain');
    expect(plain.tagName).toBe('SPAN');
    expect(plain.dataset.slot).toBe('badge');
    expect(plain.className).toBe(screen.getByText('named').className);
    expect(screen.getByText('outline').className).not.toBe(plain.className);
  });

  it('gives its look to its child with asChild', () => {
    render(
      <Badge asChild variant="secondary" className="px-4">
        <a href="#here" className="underline">
          link
        </a>
      </Badge>,
    );
    const link = screen.getByText('link');
    expect(link.tagName).toBe('A');
    expect(link.dataset.slot).toBe('badge');
    expect(link.className.split(' ')).toEqual(expect.arrayContaining(['underline', 'px-4', 'bg-secondary']));
    expect(link.className).not.toMatch(/\bpx-2\b/);
  });
});

describe('Select', { timeout: 30_000 }, () => {
  function Fruit({ onValueChange, value }: { onValueChange?: (value: string) => void; value?: string }) {
    return (
      <Select value={value} onValueChange={onValueChange}>
        <SelectTrigger aria-label="fruit">
          <SelectValue placeholder="Pick a fruit" />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="apple">Apple</SelectItem>
          <SelectItem value="pear">Pear</SelectItem>
          <SelectItem value="plum" disabled>
            Plum
          </SelectItem>
        </SelectContent>
      </Select>
    );
  }

  it('shows the placeholder, opens its list in a portal and reports the choice', () => {
    const chosen = vi.fn();
    render(<Fruit onValueChange={chosen} />);
    const trigger = screen.getByRole('combobox', { name: 'fruit' });
    expect(trigger.dataset.slot).toBe('select-trigger');
    expect(trigger.hasAttribute('data-placeholder')).toBe(true);
    expect(trigger.textContent).toContain('Pick a fruit');

    fireEvent.keyDown(trigger, { key: 'Enter' });
    const list = screen.getByRole('listbox');
    expect(list.closest('[data-slot="select-content"]')).not.toBeNull();
    expect(list.closest('#root, [data-testid]')).toBeNull();

    fireEvent.click(screen.getByRole('option', { name: 'Pear' }));
    expect(chosen).toHaveBeenCalledWith('pear');
  });

  it('marks the selected item and opens in popper position by default', () => {
    render(<Fruit value="apple" />);
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
    const apple = screen.getByRole('option', { name: 'Apple' });
    expect(apple.getAttribute('data-state')).toBe('checked');
    expect(apple.querySelector('[data-slot="select-item-indicator"]')).not.toBeNull();
    expect(screen.getByRole('option', { name: 'Pear' }).getAttribute('data-state')).toBe('unchecked');
    expect(screen.getByRole('option', { name: 'Plum' }).hasAttribute('data-disabled')).toBe(true);
    const content = screen.getByRole('listbox').closest('[data-slot="select-content"]') as HTMLElement;
    // Popper content sits in the primitives' positioning wrapper.
    expect(content.parentElement?.hasAttribute('data-radix-popper-content-wrapper')).toBe(true);
  });
});

