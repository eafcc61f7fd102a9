import type { HandleClientError } from '@sveltejs/kit';

// Errors are written to the developer console; the router's own message is shown as is.
export const handleError: HandleClientError = ({ error }) => {
  console.error(error);
};
