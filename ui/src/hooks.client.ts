import type { HandleClientError } from '@sveltejs/kit';

// Unexpected errors while navigating reach the console; the error page shows the rest.
export const handleError: HandleClientError = ({ error, status, message }) => {
  console.error('Unexpected error while navigating:', status, error);
  return { message };
};
