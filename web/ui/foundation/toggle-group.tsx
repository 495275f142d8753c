import { createContext, useContext, type ComponentProps, type CSSProperties } from "react";
import { ToggleGroup as ToggleGroupPrimitive } from "radix-ui";
import type { VariantProps } from "class-variance-authority";
import { cn } from "./cn.ts";
import { toggleVariants } from "./toggle.tsx";

type GroupLook = VariantProps<typeof toggleVariants> & { spacing: number };

const ToggleGroupContext = createContext<GroupLook>({ variant: "default", size: "default", spacing: 0 });

export type ToggleGroupProps = ComponentProps<typeof ToggleGroupPrimitive.Root> &
  VariantProps<typeof toggleVariants> & { spacing?: number };

function ToggleGroup({
  className,
  style,
  variant = "default",
  size = "default",
  spacing = 0,
  children,
  ...props
}: ToggleGroupProps) {
  return (
    <ToggleGroupPrimitive.Root
      data-slot="toggle-group"
      data-variant={variant}
      data-size={size}
      data-spacing={spacing}
      style={{ "--toggle-group-gap": `calc(var(--spacing) * ${spacing})`, ...style } as CSSProperties}
      className={cn("flex w-fit items-center gap-(--toggle-group-gap) rounded-md", className)}
      {...props}
    >
      <ToggleGroupContext.Provider value={{ variant, size, spacing }}>{children}</ToggleGroupContext.Provider>
    </ToggleGroupPrimitive.Root>
  );
}

function ToggleGroupItem({ className, children, variant, size, ...props }: ComponentProps<typeof ToggleGroupPrimitive.Item> & VariantProps<typeof toggleVariants>) {
  const group = useContext(ToggleGroupContext);
  const look = { variant: variant ?? group.variant, size: size ?? group.size };
  return (
    <ToggleGroupPrimitive.Item
      data-slot="toggle-group-item"
      data-variant={look.variant}
      data-size={look.size}
      data-spacing={group.spacing}
      className={cn(
        toggleVariants(look),
        "w-auto min-w-0 shrink-0 px-3 focus:z-10 focus-visible:z-10",
        // Joined items: only the outer corners of the row stay round.
        group.spacing === 0 && "rounded-none shadow-none first:rounded-l-md last:rounded-r-md",
        className,
      )}
      {...props}
    >
      {children}
    </ToggleGroupPrimitive.Item>
  );
}

export { ToggleGroup, ToggleGroupItem };
