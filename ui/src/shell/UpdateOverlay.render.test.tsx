// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { UpdateOverlay } from './UpdateOverlay';

afterEach(cleanup);

describe('update overlay bar', () => {
  it.each([
    [0, '0%'],
    [undefined, '0%'],
    [37.5, '37.5%'],
    [140, '100%'],
  ])('at %s shows the bar at %s from its first paint', (progress, width) => {
    render(<UpdateOverlay progress={{ status: 'downloading', progress }} />);
    expect(screen.getByTestId('update-bar').style.width).toBe(width);
  });
});
