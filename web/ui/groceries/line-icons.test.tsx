// @vitest-environment jsdom
import { render } from "@testing-library/react";
import { ArrowUpDown, Trash2 } from "lucide-react";
import type { ComponentType } from "react";
import { expect, test } from "vitest";
import { AisleMoveIcon, TrashIcon } from "./line-icons.tsx";

// A stroke that begins with a relative move ("m3 8 4-4") begins at the same point with an absolute one ("M3 8l4-4").
const absoluteStart = (d: string): string => {
  const match = /^m(-?[\d.]+)[ ,]?(-?[\d.]+)(.*)$/.exec(d);
  if (match === null) return d;
  const rest = match[3]!.trim();
  return `M${match[1]} ${match[2]}${rest === "" ? "" : `l${rest}`}`;
};

const drawn = (Icon: ComponentType<{ className?: string }>) => {
  const svg = render(<Icon className="size-4" />).container.querySelector("svg")!;
  const attributes = Object.fromEntries([...svg.attributes].filter((a) => a.name !== "class").map((a) => [a.name, a.value]));
  return { attributes, classes: svg.getAttribute("class"), d: [...svg.querySelectorAll("path")].map((path) => absoluteStart(path.getAttribute("d")!)).join("") };
};

test.each([
  ["the bin", Trash2, TrashIcon],
  ["the aisle arrows", ArrowUpDown, AisleMoveIcon],
])("%s: lucide's strokes and attributes, as one path", (_, lucide, Ours) => {
  expect(drawn(Ours)).toEqual(drawn(lucide));
  expect(render(<Ours />).container.querySelectorAll("svg *")).toHaveLength(1);
});
